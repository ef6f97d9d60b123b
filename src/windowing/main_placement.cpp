#include "windowing/main_placement.h"

#include "base/atomic_file.h"
#include "json/reader.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>

namespace orvane::windowing {

namespace {

    constexpr std::int32_t k_min_width = 200;
    constexpr std::int32_t k_min_height = 120;
    constexpr std::int32_t k_max_side = 20000;
    constexpr std::int32_t k_parked_limit = -29999;
    constexpr std::int32_t k_title_strip = 40;
    constexpr std::chrono::milliseconds k_quiet { 1000 };

    std::optional<std::int32_t> int32_of(const json::Number& number)
    {
        if (number.kind == json::NumberKind::u64 && number.u64 <= std::uint64_t(std::numeric_limits<std::int32_t>::max()))
            return std::int32_t(number.u64);
        if (number.kind == json::NumberKind::i64 && number.i64 >= std::numeric_limits<std::int32_t>::min())
            return std::int32_t(number.i64);
        return std::nullopt;
    }

    // An integer that fits 32 bits, at the next byte.
    json::Result<std::int32_t> read_int32(json::Reader& reader)
    {
        int next = reader.peek_after_whitespace();
        if (next != '-' && (next < '0' || next > '9'))
            return std::unexpected(reader.invalid_type_here("i32"));
        auto number = reader.read_number();
        if (!number)
            return std::unexpected(number.error());
        auto value = int32_of(*number);
        if (!value)
            return std::unexpected(json::Error { "out of range" });
        return *value;
    }

    std::optional<MainGeom> decode_object(json::Reader& reader)
    {
        std::array<std::optional<std::int32_t>, 4> fields;
        constexpr std::array<std::string_view, 4> keys { "x", "y", "w", "h" };
        auto walked = reader.for_each_member([&](std::string_view key) -> json::Result<void> {
            std::string name(key);
            if (auto colon = reader.read_colon(); !colon)
                return colon;
            auto known = std::find(keys.begin(), keys.end(), name);
            if (known == keys.end())
                return reader.skip_value();
            auto& field = fields[std::size_t(known - keys.begin())];
            if (field)
                return std::unexpected(json::Error { "duplicate field" });
            auto value = read_int32(reader);
            if (!value)
                return std::unexpected(value.error());
            field = *value;
            return {};
        });
        if (!walked || !reader.end_object())
            return std::nullopt;
        if (!fields[0] || !fields[1] || !fields[2] || !fields[3])
            return std::nullopt;
        return MainGeom { *fields[0], *fields[1], *fields[2], *fields[3] };
    }

    std::optional<MainGeom> decode_array(json::Reader& reader)
    {
        std::vector<std::int32_t> values;
        auto walked = reader.for_each_element([&]() -> json::Result<void> {
            if (values.size() == 4)
                return std::unexpected(json::Error { "more than four values" });
            auto value = read_int32(reader);
            if (!value)
                return std::unexpected(value.error());
            values.push_back(*value);
            return {};
        });
        if (!walked || !reader.end_array() || values.size() != 4)
            return std::nullopt;
        return MainGeom { values[0], values[1], values[2], values[3] };
    }

    std::int32_t clamp_lower_wins(std::int64_t value, std::int64_t lower, std::int64_t upper)
    {
        return std::int32_t(std::max(std::min(value, upper), lower));
    }

    std::optional<platform::ScreenRect> intersect(const platform::ScreenRect& a, const platform::ScreenEdges& b)
    {
        std::int64_t left = std::max<std::int64_t>(a.x, b.left);
        std::int64_t top = std::max<std::int64_t>(a.y, b.top);
        std::int64_t right = std::min<std::int64_t>(std::int64_t(a.x) + a.width, b.right);
        std::int64_t bottom = std::min<std::int64_t>(std::int64_t(a.y) + a.height, b.bottom);
        if (right <= left || bottom <= top)
            return std::nullopt;
        return platform::ScreenRect { std::int32_t(left), std::int32_t(top), std::uint32_t(right - left),
            std::uint32_t(bottom - top) };
    }

    // The saved size fitted into an area (never below 200 × 120), placed at
    // (x, y) and clamped into the area.
    platform::ScreenRect fit_into(const platform::ScreenRect& area, std::int64_t x, std::int64_t y, const MainGeom& saved)
    {
        std::int64_t width = std::max<std::int64_t>(std::min<std::int64_t>(saved.width, area.width), k_min_width);
        std::int64_t height = std::max<std::int64_t>(std::min<std::int64_t>(saved.height, area.height), k_min_height);
        std::int64_t right = std::int64_t(area.x) + area.width;
        std::int64_t bottom = std::int64_t(area.y) + area.height;
        return { clamp_lower_wins(x, area.x, right - width), clamp_lower_wins(y, area.y, bottom - height),
            std::uint32_t(width), std::uint32_t(height) };
    }

}

std::string encode_main_geom(const MainGeom& geom)
{
    return fmt::format(R"({{"x":{},"y":{},"w":{},"h":{}}})", geom.x, geom.y, geom.width, geom.height);
}

std::optional<MainGeom> decode_main_geom(std::string_view text)
{
    json::Reader reader(text);
    std::optional<MainGeom> geom;
    int first = reader.peek_after_whitespace();
    if (first == '{' || first == '[') {
        if (!reader.enter())
            return std::nullopt;
        reader.advance();
        geom = first == '{' ? decode_object(reader) : decode_array(reader);
        reader.leave();
    }
    if (!geom || !reader.end_of_text())
        return std::nullopt;
    return geom;
}

bool main_geom_usable(const MainGeom& g)
{
    return g.width >= k_min_width && g.width <= k_max_side && g.height >= k_min_height && g.height <= k_max_side
        && g.x >= k_parked_limit && g.y >= k_parked_limit;
}

std::optional<StartupPlacement> startup_placement(const std::optional<MainGeom>& saved, const PlacementScreen& screen)
{
    if (!saved || !main_geom_usable(*saved))
        return std::nullopt;
    const MainGeom& p = *saved;
    platform::ScreenEdges strip { p.x, p.y, p.x + p.width, p.y + std::min(p.height, k_title_strip) };
    // The monitor that holds most of the title strip, as long as enough of it
    // is there to grab the window by.
    const platform::ScreenRect* home = nullptr;
    std::optional<platform::ScreenRect> home_common;
    for (const auto& area : screen.work_areas) {
        auto common = intersect(area, strip);
        if (common && (!home_common
                || std::uint64_t(common->width) * common->height > std::uint64_t(home_common->width) * home_common->height)) {
            home = &area;
            home_common = common;
        }
    }
    if (home_common && (home_common->width < 120 || home_common->height < 20))
        home = nullptr;
    if (home)
        return StartupPlacement { fit_into(*home, p.x, p.y, p), "saved place" };
    if (!screen.cursor_work_area)
        return std::nullopt;
    const auto& c = *screen.cursor_work_area;
    std::int64_t x = c.x + (std::int64_t(c.width) - p.width) / 2;
    std::int64_t y = c.y + (std::int64_t(c.height) - p.height) / 2;
    return StartupPlacement { fit_into(c, x, y, p), "monitor gone -> cursor monitor center" };
}

StartupPlacement lost_window_target(
    const std::optional<platform::ScreenEdges>& last_good, const std::optional<platform::ScreenRect>& cursor_work_area)
{
    if (last_good)
        return { { last_good->left, last_good->top, std::uint32_t(last_good->right - last_good->left),
                     std::uint32_t(last_good->bottom - last_good->top) },
            "last good" };
    platform::ScreenRect area = cursor_work_area.value_or(platform::ScreenRect { 0, 0, 1920, 1080 });
    std::int64_t width = std::min<std::int64_t>(std::max<std::int64_t>(std::int64_t(area.width) * 8 / 10, 640), 1400);
    std::int64_t height = std::min<std::int64_t>(std::max<std::int64_t>(std::int64_t(area.height) * 8 / 10, 480), 900);
    return { { std::int32_t(area.x + (std::int64_t(area.width) - width) / 2),
                 std::int32_t(area.y + (std::int64_t(area.height) - height) / 2), std::uint32_t(width),
                 std::uint32_t(height) },
        "default" };
}

bool main_window_lost(const platform::ScreenEdges& rect, bool minimized)
{
    return !minimized && (rect.left < k_parked_limit || rect.top < k_parked_limit);
}

bool main_rect_recordable(const platform::ScreenEdges& r)
{
    return r.left >= k_parked_limit && r.top >= k_parked_limit && std::int64_t(r.right) - r.left >= k_min_width
        && std::int64_t(r.bottom) - r.top >= k_min_height;
}

void LastGoodPlace::store(const platform::ScreenEdges& rect)
{
    std::lock_guard lock(m_mutex);
    m_place = rect;
}

std::optional<platform::ScreenEdges> LastGoodPlace::load() const
{
    std::lock_guard lock(m_mutex);
    return m_place;
}

MainGeomSaver::MainGeomSaver(Hooks hooks)
    : m_hooks(std::move(hooks))
{
}

void MainGeomSaver::request(const platform::ScreenEdges& rect)
{
    std::int64_t width = std::int64_t(rect.right) - rect.left;
    std::int64_t height = std::int64_t(rect.bottom) - rect.top;
    if (width > k_max_side || height > k_max_side)
        return;
    MainGeom geom { rect.left, rect.top, std::int32_t(width), std::int32_t(height) };
    if (!main_geom_usable(geom))
        return;
    {
        std::lock_guard lock(m_mutex);
        m_pending = geom;
    }
    ++m_generation;
    if (!m_writer_running.exchange(true))
        m_hooks.start_thread([this] { writer_body(); });
}

void MainGeomSaver::writer_body()
{
    for (;;) {
        std::uint64_t before = m_generation.load();
        m_hooks.sleep(k_quiet);
        if (m_generation.load() == before)
            break;
    }
    // Cleared before the take: a request from here on starts a new writer,
    // so none is left unwritten.
    m_writer_running = false;
    std::optional<MainGeom> geom;
    {
        std::lock_guard lock(m_mutex);
        geom.swap(m_pending);
    }
    if (geom)
        m_hooks.write(*geom);
}

std::expected<void, std::string> write_main_geom_file(const std::filesystem::path& path, const MainGeom& geom)
{
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    return base::write_file_replacing(path, encode_main_geom(geom));
}

std::optional<MainGeom> read_main_geom_file(const std::filesystem::path& path)
{
    auto text = base::read_text_file(path);
    if (!text)
        return std::nullopt;
    auto geom = decode_main_geom(*text);
    if (!geom || !main_geom_usable(*geom))
        return std::nullopt;
    return geom;
}

}
