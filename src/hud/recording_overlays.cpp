#include "hud/recording_overlays.h"

#include "base/logs.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::hud {

namespace {

    using recorder::PointerStyle;
    using Color = std::array<std::uint8_t, 3>;

    constexpr Color right_button_color { 34, 211, 238 };
    constexpr Color black { 0, 0, 0 };
    constexpr Color white { 255, 255, 255 };

    float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }
    float smoothstep(float u) { return u * u * (3.0f - 2.0f * u); }

    // One channel toward `c` at opacity `a`, truncated.
    std::uint8_t mix(std::uint8_t p, std::uint8_t c, float a)
    {
        return std::uint8_t(std::clamp(a * float(c) + (1.0f - a) * float(p), 0.0f, 255.0f));
    }

    struct Frame {
        std::span<std::uint8_t> bytes;
        std::uint32_t width;
        std::uint32_t height;

        // Blends pixel (x, y) toward `color` (R, G, B); outside the frame: nothing.
        void blend(std::int64_t x, std::int64_t y, Color color, float opacity) const
        {
            if (x < 0 || y < 0 || x >= width || y >= height)
                return;
            float a = std::min(opacity, 1.0f);
            auto* p = bytes.data() + (std::size_t(y) * width + std::size_t(x)) * 4;
            p[0] = mix(p[0], color[2], a);
            p[1] = mix(p[1], color[1], a);
            p[2] = mix(p[2], color[0], a);
        }
    };

    // The pixels floor(c - e) .. ceil(c + e) in both directions, clipped.
    template<class Visit> void each_in_box(const Frame& frame, float cx, float cy, float e, Visit visit)
    {
        auto x0 = std::max<std::int64_t>(0, std::int64_t(std::floor(cx - e)));
        auto x1 = std::min<std::int64_t>(std::int64_t(frame.width) - 1, std::int64_t(std::ceil(cx + e)));
        auto y0 = std::max<std::int64_t>(0, std::int64_t(std::floor(cy - e)));
        auto y1 = std::min<std::int64_t>(std::int64_t(frame.height) - 1, std::int64_t(std::ceil(cy + e)));
        for (auto y = y0; y <= y1; ++y)
            for (auto x = x0; x <= x1; ++x)
                visit(x, y, std::hypot(float(x) - cx, float(y) - cy));
    }

    void fill(const Frame& frame, float cx, float cy, float extent, Color color, auto opacity_at)
    {
        each_in_box(frame, cx, cy, extent, [&](std::int64_t x, std::int64_t y, float d) {
            if (float a = opacity_at(d); a > 0)
                frame.blend(x, y, color, a);
        });
    }

    void spotlight(const Frame& frame, float cx, float cy, float s)
    {
        float r = 1.25f * s;
        std::array<std::uint8_t, 256> dim {};
        for (int v = 0; v < 256; ++v)
            dim[std::size_t(v)] = std::uint8_t(0.65f * float(v) + 0.5f);
        auto row0 = std::int64_t(std::floor(cy - r));
        auto row1 = std::int64_t(std::ceil(cy + r));
        auto col0 = std::max<std::int64_t>(0, std::int64_t(std::floor(cx - r)));
        auto col1 = std::min<std::int64_t>(std::int64_t(frame.width) - 1, std::int64_t(std::ceil(cx + r)));
        // Outside the box every pixel takes the table: runs without a test per pixel.
        auto dim_run = [&dim](std::uint8_t* p, std::int64_t count) {
            for (std::int64_t i = 0; i < count; ++i, p += 4) {
                p[0] = dim[p[0]];
                p[1] = dim[p[1]];
                p[2] = dim[p[2]];
            }
        };
        std::int64_t w = frame.width;
        for (std::int64_t y = 0; y < frame.height; ++y) {
            auto* row = frame.bytes.data() + std::size_t(y) * frame.width * 4;
            if (y < row0 || y > row1 || col0 > col1) {
                dim_run(row, w);
                continue;
            }
            dim_run(row, col0);
            for (std::int64_t x = col0; x <= col1; ++x) {
                auto* p = row + x * 4;
                float d = std::hypot(float(x) - cx, float(y) - cy);
                float k = 0.35f * smoothstep(clamp01((d - 0.75f * s) / (0.5f * s)));
                if (k > 0)
                    for (int c = 0; c < 3; ++c)
                        p[c] = std::uint8_t(float(p[c]) * (1.0f - k));
            }
            dim_run(row + (col1 + 1) * 4, w - col1 - 1);
        }
    }

    void highlight(const Frame& frame, const recorder::OverlayConfig& config, VideoPoint at)
    {
        float s = float(config.pointer_size);
        float cx = float(at.x);
        float cy = float(at.y);
        auto color = config.pointer_color;
        auto ring = [&](float thickness, float opacity) {
            draw_ring(frame.bytes, frame.width, frame.height, cx, cy, s, thickness, color, opacity);
        };
        switch (config.pointer_style) {
        case PointerStyle::classic:
            fill(frame, cx, cy, s + 1, color, [s](float d) { return 0.22f * clamp01(s - d + 0.5f); });
            ring(2.0f, 0.55f);
            break;
        case PointerStyle::soft:
            fill(frame, cx, cy, s, color, [s](float d) {
                return d <= s ? 0.16f * (1.0f - smoothstep(clamp01((d - 0.6f * s) / (0.4f * s)))) : 0.0f;
            });
            break;
        case PointerStyle::ring: {
            float w = std::max(0.25f * s, 5.0f);
            fill(frame, cx, cy, s + w, color, [s, w](float d) {
                float j = clamp01(1.0f - std::abs(d - s) / w);
                return d <= s + w ? 0.18f * j * j : 0.0f;
            });
            ring(2.5f, 0.8f);
            break;
        }
        case PointerStyle::glow: {
            float r = 1.15f * s;
            fill(frame, cx, cy, r, color, [r](float d) {
                float j = clamp01(1.0f - d / r);
                return d <= r ? 0.38f * j * j : 0.0f;
            });
            break;
        }
        case PointerStyle::spotlight:
            spotlight(frame, cx, cy, s);
            ring(2.0f, 0.35f);
            break;
        }
    }

    void cursor_image(const Frame& frame, const CursorCache& cache, VideoPoint at)
    {
        std::int64_t left = std::int64_t(at.x) - cache.hotspot_x;
        std::int64_t top = std::int64_t(at.y) - cache.hotspot_y;
        for (std::uint32_t y = 0; y < cache.height; ++y)
            for (std::uint32_t x = 0; x < cache.width; ++x) {
                const auto* p = cache.rgba.data() + (std::size_t(y) * cache.width + x) * 4;
                if (p[3] > 0)
                    frame.blend(left + x, top + y, { p[0], p[1], p[2] }, float(p[3]) / 255.0f);
            }
    }

    void caption_box(const Frame& frame, const platform::CoverageMask& mask, std::uint32_t font_px)
    {
        auto pad_x = std::int64_t(float(font_px) * 0.6f);
        auto pad_y = std::int64_t(float(font_px) * 0.32f);
        std::int64_t bw = std::int64_t(mask.width) + 2 * pad_x;
        std::int64_t bh = std::int64_t(mask.height) + 2 * pad_y;
        std::int64_t h = frame.height;
        std::int64_t bx = (std::int64_t(frame.width) - bw) / 2;
        std::int64_t margin = h / 16 >= 13 ? h / 16 : 12;
        std::int64_t by = h - margin - bh;
        float r = std::min(float(bw) / 2.0f, std::floor(float(bh) / 2.0f));
        for (std::int64_t py = 0; py < bh; ++py)
            for (std::int64_t px = 0; px < bw; ++px) {
                float qx = float(px) - std::clamp(float(px), r, float(bw) - r);
                float qy = float(py) - std::clamp(float(py), r, float(bh) - r);
                float coverage = qx == 0 && qy == 0 ? 1.0f : clamp01(r - std::sqrt(qx * qx + qy * qy) + 0.5f);
                if (coverage > 0)
                    frame.blend(bx + px, by + py, black, 0.62f * coverage);
            }
        for (std::uint32_t y = 0; y < mask.height; ++y)
            for (std::uint32_t x = 0; x < mask.width; ++x)
                if (std::uint8_t c = mask.coverage[std::size_t(y) * mask.width + x]; c > 0)
                    frame.blend(bx + pad_x + x, by + pad_y + y, white, float(c) / 255.0f);
    }

    std::int64_t age_ms(OverlayClock::time_point now, OverlayClock::time_point at)
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(now - at).count();
    }

    std::int32_t saturate(double v)
    {
        if (std::isnan(v))
            return 0;
        return std::int32_t(std::clamp<double>(v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }

    // The pointer in video pixels: over the target's picture in window
    // recordings, relative to the recorded area otherwise.
    std::optional<VideoPoint> video_position(const OverlayState& state, std::optional<platform::DesktopPoint> pointer)
    {
        if (!pointer)
            return std::nullopt;
        if (state.config.target_window) {
            if (!state.inputs->over_target.load() || !state.mapping)
                return std::nullopt;
            return map_to_video(*state.mapping, double(pointer->x) - state.mapping->bounds.x,
                double(pointer->y) - state.mapping->bounds.y);
        }
        return VideoPoint { pointer->x - state.origin.x, pointer->y - state.origin.y };
    }

    std::optional<platform::DesktopPoint> pointer_now(OverlayState& state)
    {
        return state.desktop.cursor ? state.desktop.cursor->position() : std::nullopt;
    }

    void refresh_cursor(OverlayState& state)
    {
        auto serial = state.desktop.cursor->serial();
        if (serial == 0) {
            state.cursor = {};
            return;
        }
        if (state.cursor.serial == serial)
            return;
        state.cursor = {};
        auto picture = state.desktop.cursor->picture();
        if (!picture || picture->width < 1 || picture->height < 1 || picture->width > 512 || picture->height > 512)
            return;
        state.cursor = { picture->serial, picture->width, picture->height, picture->hotspot_x, picture->hotspot_y,
            std::move(picture->rgba) };
    }

}

OverlayState::OverlayState(
    const recorder::OverlayConfig& config, std::int32_t origin_x, std::int32_t origin_y, OverlayDesktop desktop)
    : config(config)
    , origin { origin_x, origin_y }
    , desktop(std::move(desktop))
{
}

OverlayState::~OverlayState() { input_thread.reset(); }

void OverlayState::window_frame(const recorder::WindowPicture& picture) { fx_window_rect(*this, picture); }

void OverlayState::draw(std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height)
{
    render_recording_overlay(*this, bgra, width, height);
}

bool OverlayState::changed() { return fx_cursor_moved(*this); }

std::unique_ptr<OverlayState> overlay_state_new(
    const recorder::OverlayConfig& config, std::int32_t origin_x, std::int32_t origin_y, OverlayDesktop desktop)
{
    bool keys = config.keystroke_mode != recorder::KeystrokeMode::none;
    if (!config.ripple && !config.halo && !config.draw_cursor && !keys)
        return nullptr;
    if (!desktop.now)
        desktop.now = [] { return OverlayClock::now(); };
    auto state = std::make_unique<OverlayState>(config, origin_x, origin_y, std::move(desktop));
    if (config.target_window && state->desktop.windows) {
        auto pointer = pointer_now(*state);
        state->inputs->over_target.store(
            pointer && point_over_target(*state->desktop.windows, *config.target_window, pointer->x, pointer->y));
    }
    if ((config.ripple || config.target_window || keys) && state->desktop.open_inputs) {
        InputWatch watch { config.ripple, config.keystroke_mode, config.target_window };
        if (auto sources = state->desktop.open_inputs(watch))
            state->input_thread = std::make_unique<InputThread>(std::move(*sources), state->inputs, watch, state->desktop.now);
        else
            base::geom_log(fmt::format("[video] overlay input unavailable: {}", sources.error()));
    }
    return state;
}

void fx_window_rect(OverlayState& state, const recorder::WindowPicture& picture)
{
    if (!state.config.target_window || !state.desktop.windows)
        return;
    auto bounds = state.desktop.windows->bounds(*state.config.target_window);
    if (!bounds)
        return;
    state.mapping = WindowMapping { *bounds, std::int32_t(picture.x), std::int32_t(picture.y), picture.width,
        picture.height, picture.frame_width, picture.frame_height };
}

VideoPoint map_to_video(const WindowMapping& m, double x, double y)
{
    if (m.bounds.width == 0 || m.bounds.height == 0 || m.frame_width == 0 || m.frame_height == 0)
        return { m.offset_x, m.offset_y };
    double bw = m.bounds.width, bh = m.bounds.height, fw = m.frame_width, fh = m.frame_height;
    double fx = 0, fy = 0;
    // Sizes far apart: the window is scaled onto its frame; close ones: the
    // frame holds the window centred.
    if (std::abs(bw - fw) > 32 || std::abs(bh - fh) > 32) {
        fx = x * fw / bw;
        fy = y * fh / bh;
    } else {
        fx = x + (fw - bw) * 0.5;
        fy = y + (fh - bh) * 0.5;
    }
    return { saturate(std::round(double(m.picture_width) * fx / fw + m.offset_x)),
        saturate(std::round(double(m.picture_height) * fy / fh + m.offset_y)) };
}

void draw_ring(std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height, float cx, float cy, float radius,
    float thickness, std::array<std::uint8_t, 3> color, float opacity)
{
    Frame frame { bgra, width, height };
    float half = thickness / 2.0f;
    fill(frame, cx, cy, radius + half + 1.0f, color,
        [&](float d) { return clamp01(half - std::abs(d - radius) + 0.5f) * opacity; });
}

OverlaySnapshot overlay_snapshot(OverlayState& state, std::optional<platform::DesktopPoint> pointer, OverlayClock::time_point now)
{
    OverlaySnapshot snapshot;
    if (state.config.halo || state.config.draw_cursor)
        snapshot.cursor = video_position(state, pointer);
    if (state.config.ripple) {
        std::lock_guard lock(state.inputs->click_mutex);
        snapshot.ripple_active = std::ranges::any_of(
            state.inputs->clicks, [now](const ClickMark& mark) { return age_ms(now, mark.at) <= click_life.count(); });
    }
    if (state.config.keystroke_mode != recorder::KeystrokeMode::none)
        snapshot.caption = current_key_labels(*state.inputs, now);
    return snapshot;
}

bool fx_cursor_moved(OverlayState& state)
{
    auto snapshot = overlay_snapshot(state, pointer_now(state), state.desktop.now());
    if (snapshot.ripple_active || !state.last || state.last->ripple_active)
        return true;
    return snapshot.cursor != state.last->cursor || snapshot.caption != state.last->caption;
}

void render_recording_overlay(OverlayState& state, std::span<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height)
{
    if (std::uint64_t(width) * height * 4 > bgra.size())
        return;
    Frame frame { bgra, width, height };
    const auto& config = state.config;
    auto pointer = pointer_now(state);
    auto now = state.desktop.now();
    auto at = video_position(state, pointer);

    if (config.ripple) {
        std::lock_guard lock(state.inputs->click_mutex);
        std::erase_if(state.inputs->clicks, [now](const ClickMark& mark) { return age_ms(now, mark.at) > click_life.count(); });
        for (const auto& mark : state.inputs->clicks) {
            float t = std::min(1.0f, float(std::chrono::duration<double, std::milli>(now - mark.at).count()) / 520.0f);
            float radius = (0.5f + 1.7f * t) * float(config.pointer_size);
            float opacity = 0.75f * (1.0f - t);
            auto color = mark.button == MouseButton::left ? config.pointer_color : right_button_color;
            VideoPoint place;
            if (config.target_window) {
                if (!state.mapping)
                    continue;
                place = map_to_video(*state.mapping, mark.x, mark.y);
            } else {
                place = { mark.x - state.origin.x, mark.y - state.origin.y };
            }
            draw_ring(bgra, width, height, float(place.x), float(place.y), radius, 3.0f, color, opacity);
        }
    }
    if (config.halo && at && config.pointer_size != 0)
        highlight(frame, config, *at);
    if (config.draw_cursor && at && state.desktop.cursor) {
        refresh_cursor(state);
        if (state.cursor.serial != 0)
            cursor_image(frame, state.cursor, *at);
    }
    if (config.keystroke_mode != recorder::KeystrokeMode::none && state.desktop.caption) {
        auto text = current_key_labels(*state.inputs, now);
        if (!text.empty()) {
            auto font_px = std::clamp<std::uint32_t>(std::uint32_t(std::lround(double(height) * 0.045)), 13, 34);
            bool ready = state.caption.text == text;
            if (!ready) {
                if (auto mask = state.desktop.caption(text, font_px)) {
                    state.caption = { text, std::move(*mask) };
                    ready = true;
                }
            }
            if (ready)
                caption_box(frame, state.caption.mask, font_px);
        }
    }
    state.last = overlay_snapshot(state, pointer, now);
}

OverlayDesktop linux_overlay_desktop(std::string display_name)
{
    OverlayDesktop desktop;
    if (auto cursor = platform::open_cursor_images(display_name))
        desktop.cursor = std::move(*cursor);
    else
        base::geom_log(fmt::format("[video] overlay cursor unavailable: {}", cursor.error()));
    if (auto windows = platform::open_pointed_windows(display_name))
        desktop.windows = std::move(*windows);
    desktop.caption = platform::rasterize_caption;
    desktop.now = [] { return OverlayClock::now(); };
    desktop.open_inputs = [display_name](const InputWatch& watch) -> std::expected<InputSources, std::string> {
        auto inputs = platform::open_raw_inputs(display_name);
        if (!inputs)
            return std::unexpected(inputs.error());
        InputSources sources { std::move(*inputs), nullptr };
        if (watch.target_window) {
            auto windows = platform::open_pointed_windows(display_name);
            if (!windows)
                return std::unexpected(windows.error());
            sources.windows = std::move(*windows);
        }
        return sources;
    };
    return desktop;
}

}
