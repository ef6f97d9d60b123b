#include "input/desktop/color_picker.h"

#include "json/text.h"
#include "settings/face.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace orvane::input {

namespace {

    double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

    struct Vec {
        double x, y;
    };

    double segment_distance(Vec p, Vec a, Vec b)
    {
        const double dx = b.x - a.x, dy = b.y - a.y;
        const double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
        return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
    }

    // The eyedropper drawn in a 32 × 32 design grid: bulb, collar, tube, tip.
    double eyedropper_distance(Vec p)
    {
        const double bulb = std::hypot(p.x - 25, p.y - 6) - 4.2;
        const double collar = segment_distance(p, { 20, 11 }, { 24, 7 }) - 3;
        const double tube = segment_distance(p, { 7, 24 }, { 22, 9 }) - 2.2;
        const double tip = segment_distance(p, { 2, 29 }, { 7.5, 23.5 }) - 0.9;
        return std::min({ bulb, collar, tube, tip });
    }

    std::uint32_t channel(double value) { return std::uint32_t(std::min(255.0, std::round(value))); }

    std::uint32_t argb(double alpha, double r, double g, double b)
    {
        return channel(alpha) << 24 | channel(r) << 16 | channel(g) << 8 | channel(b);
    }

}

std::optional<std::uint32_t> parse_hex_color(std::string_view text)
{
    std::string trimmed = settings::trim_space(text);
    std::string_view rest = trimmed;
    while (rest.starts_with('#'))
        rest.remove_prefix(1);
    auto digit = [](char c) { return json::hex_digit_value(c); };
    if (!std::ranges::all_of(rest, [&](char c) { return digit(c) >= 0; }))
        return std::nullopt;
    std::uint32_t value = 0;
    if (rest.size() == 3) {
        for (char c : rest)
            value = value << 8 | std::uint32_t(digit(c) * 17);
        return value;
    }
    if (rest.size() == 6) {
        for (char c : rest)
            value = value << 4 | std::uint32_t(digit(c));
        return value;
    }
    return std::nullopt;
}

std::string color_text(std::uint32_t rgb)
{
    return fmt::format("#{:02x}{:02x}{:02x}", (rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

platform::ArgbImage eyedropper_cursor(std::uint32_t dpi)
{
    const std::uint32_t side = dpi == 0 ? 32 : std::uint32_t(std::clamp(std::lround(32.0 * dpi / 96.0), 32L, 128L));
    const double k = side / 32.0;
    platform::ArgbImage image { side, std::vector<std::uint32_t>(std::size_t(side) * side, 0) };
    for (std::uint32_t row = 0; row < side; ++row)
        for (std::uint32_t column = 0; column < side; ++column) {
            const double d = eyedropper_distance({ (column + 0.5) / k, (row + 0.5) / k });
            const double a = std::min(1.0, 0.5 - (d - 1.2) / 0.6);
            if (a <= 0)
                continue;
            const double fill = clamp01(0.5 - d / 0.6);
            const double grey = (1 - fill) * a * 255;
            image.pixels[std::size_t(row) * side + column] = argb(a * 255, grey, grey, grey);
        }
    return image;
}

platform::DesktopPoint eyedropper_hotspot(std::uint32_t side)
{
    const double k = side / 32.0;
    return { std::int32_t(std::lround(2 * k)), std::int32_t(std::lround(29 * k)) };
}

platform::ArgbImage pick_loupe(double scale, std::uint32_t live, std::uint32_t start)
{
    const double s = scale;
    const auto side = std::uint32_t(std::ceil(2 * 108 * s)) + 2;
    platform::ArgbImage image { side, std::vector<std::uint32_t>(std::size_t(side) * side, 0) };
    const double half = side / 2.0;
    for (std::uint32_t row = 0; row < side; ++row)
        for (std::uint32_t column = 0; column < side; ++column) {
            const double ox = column + 0.5 - half, oy = row + 0.5 - half;
            const double r = std::hypot(ox, oy);
            const double rim = std::min(clamp01(108 * s - r + 0.5), clamp01(r - 88 * s + 0.5));
            const double ring = std::min(clamp01(88 * s - r + 0.5), clamp01(r - 65 * s + 0.5));
            const double w = std::min(rim + ring, 1.0);
            if (w <= 0)
                continue;
            const std::uint32_t c = oy < 0 ? live : start;
            const double q = rim / w;
            auto mix = [&](int shift) { return ((1 - q) * ((c >> shift) & 0xff) + q * 128) * w; };
            image.pixels[std::size_t(row) * side + column] = argb(w * 255, mix(16), mix(8), mix(0));
        }
    return image;
}

std::optional<std::uint32_t> PickerSnapshot::sample(platform::DesktopPoint at) const
{
    const std::int64_t x = std::int64_t(at.x) - left, y = std::int64_t(at.y) - top;
    if (x < 0 || y < 0 || x >= std::int64_t(width) || y >= std::int64_t(height))
        return std::nullopt;
    const auto* pixel = bgra.data() + std::size_t(y) * row_pitch + std::size_t(x) * 4;
    return std::uint32_t(pixel[2]) << 16 | std::uint32_t(pixel[1]) << 8 | pixel[0];
}

ColorPicker::ColorPicker(PickerSeams seams)
    : m_seams(std::move(seams))
{
}

std::optional<PickerSnapshot> ColorPicker::grab() const
{
    auto monitors = m_seams.screen.monitors();
    if (!monitors || monitors->empty())
        return std::nullopt;
    std::int64_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (const auto& monitor : *monitors) {
        left = std::min<std::int64_t>(left, monitor.rect.x);
        top = std::min<std::int64_t>(top, monitor.rect.y);
        right = std::max<std::int64_t>(right, monitor.rect.x + std::int64_t(monitor.rect.width));
        bottom = std::max<std::int64_t>(bottom, monitor.rect.y + std::int64_t(monitor.rect.height));
    }
    if (right <= left || bottom <= top)
        return std::nullopt;
    platform::ScreenRect area { std::int32_t(left), std::int32_t(top), std::uint32_t(right - left),
        std::uint32_t(bottom - top) };
    auto frame = m_seams.screen.grab_rect(area);
    if (!frame)
        return std::nullopt;
    return PickerSnapshot { area.x, area.y, frame->width, frame->height, std::move(frame->bytes), frame->row_pitch };
}

ColorPicker::Outcome ColorPicker::run(std::uint32_t start, std::uint32_t& picked)
{
    auto snapshot = grab();
    if (!snapshot) {
        m_seams.error_line("[pick-color] snapshot failed");
        return Outcome::cancelled;
    }
    // X reports no useful per-monitor density: the cursor and loupe take the
    // standard 96 dots an inch.
    auto cursor = eyedropper_cursor(96);
    auto window = m_seams.open_window({ .area = { snapshot->left, snapshot->top, snapshot->width, snapshot->height },
        .cursor = cursor,
        .hotspot = eyedropper_hotspot(cursor.side) });
    if (!window) {
        m_seams.error_line("[pick-color] create input window failed: " + window.error());
        return Outcome::cancelled;
    }
    auto& cover = **window;
    const std::uint64_t started_ms = m_seams.now_ms();
    std::optional<std::uint64_t> refresh_at_ms;
    bool pressed = false;
    auto update_loupe = [&] {
        auto at = cover.pointer();
        if (!at)
            return;
        auto loupe = pick_loupe(1.0, snapshot->sample(*at).value_or(0), start);
        const auto half = std::int32_t(loupe.side / 2);
        cover.show_loupe({ at->x - half, at->y - half }, loupe);
    };
    for (;;) {
        auto input = cover.next(pick_tick);
        const std::uint64_t now_ms = m_seams.now_ms();
        if (now_ms - started_ms > std::uint64_t(pick_time_limit.count()))
            return Outcome::cancelled;
        if (refresh_at_ms && now_ms >= *refresh_at_ms) {
            refresh_at_ms.reset();
            // The cover lets no pixel of its own into a grab, and the loupe
            // shows only while the button is held.
            if (!pressed)
                if (auto fresh = grab())
                    snapshot = std::move(fresh);
        }
        if (!input)
            continue;
        using Kind = platform::PickInput::Kind;
        switch (input->kind) {
        case Kind::escape:
        case Kind::other_button:
            return Outcome::cancelled;
        case Kind::left_down:
            pressed = true;
            update_loupe();
            break;
        case Kind::motion:
            if (pressed)
                update_loupe();
            break;
        case Kind::left_up: {
            if (!pressed)
                break;
            auto at = cover.pointer().value_or(input->at);
            auto colour = snapshot->sample(at);
            if (!colour)
                return Outcome::cancelled;
            picked = *colour;
            return Outcome::picked;
        }
        case Kind::wheel:
            m_seams.wheel(*input);
            refresh_at_ms = now_ms + std::uint64_t(pick_refresh_after_wheel.count());
            break;
        case Kind::key:
        case Kind::none:
            break;
        }
    }
}

std::expected<std::optional<std::string>, std::string> ColorPicker::pick(std::optional<std::uint32_t> start)
{
    if (m_busy.exchange(true))
        return std::unexpected(std::string("already picking"));
    Outcome outcome = Outcome::cancelled;
    std::uint32_t picked = 0;
    bool failed = false;
    try {
        std::thread picker([&] {
            try {
                outcome = run(start.value_or(pick_default_colour), picked);
            } catch (...) {
                failed = true;
            }
        });
        picker.join();
    } catch (const std::system_error& error) {
        m_busy = false;
        return std::unexpected(fmt::format("picker thread could not start: {}", error.what()));
    }
    m_busy = false;
    if (failed)
        return std::unexpected(std::string("picker thread panicked"));
    if (outcome != Outcome::picked)
        return std::optional<std::string> {};
    return std::optional(color_text(picked));
}

}
