#include "video/editor_geometry.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>

namespace orvane::video {

namespace {

    constexpr double min_saved_w = 400;
    constexpr double min_saved_h = 300;

    // Rounded half away from zero, as the size rule asks.
    double round_away(double value) { return std::round(value); }

    double clamp_to(double value, double low, double high)
    {
        if (std::isnan(value))
            return low;
        return std::min(std::max(value, low), high);
    }

}

std::string geom_text(const std::optional<EditorGeom>& geom)
{
    if (!geom)
        return "none";
    return fmt::format("({:.0f},{:.0f}) {:.0f}x{:.0f}", round_away(geom->x), round_away(geom->y), round_away(geom->w),
        round_away(geom->h));
}

bool geom_differs(const EditorGeom& a, const EditorGeom& b, double tolerance)
{
    return std::abs(a.x - b.x) > tolerance || std::abs(a.y - b.y) > tolerance || std::abs(a.w - b.w) > tolerance
        || std::abs(a.h - b.h) > tolerance;
}

std::string saved_geom_text(const EditorGeom& geom)
{
    nlohmann::ordered_json out;
    out["x"] = geom.x;
    out["y"] = geom.y;
    out["w"] = geom.w;
    out["h"] = geom.h;
    return out.dump();
}

std::optional<EditorGeom> parse_saved_geom(std::string_view text)
{
    // A repeated key refuses the file, which a plain parse would let pass
    // with its last value.
    bool repeated = false;
    std::vector<std::set<std::string>> keys_at_depth;
    auto callback = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        if (event == Event::object_start) {
            keys_at_depth.emplace_back();
        } else if (event == Event::object_end) {
            keys_at_depth.pop_back();
        } else if (event == Event::key && !keys_at_depth.empty()) {
            if (!keys_at_depth.back().insert(parsed.get<std::string>()).second)
                repeated = true;
        }
        (void)depth;
        return true;
    };
    auto value = nlohmann::json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded() || repeated)
        return std::nullopt;
    std::array<double, 4> numbers {};
    if (value.is_array()) {
        if (value.size() != 4)
            return std::nullopt;
        for (std::size_t i = 0; i < 4; ++i) {
            if (!value[i].is_number())
                return std::nullopt;
            numbers[i] = value[i].get<double>();
        }
    } else if (value.is_object()) {
        constexpr std::array<const char*, 4> names { "x", "y", "w", "h" };
        for (std::size_t i = 0; i < 4; ++i) {
            auto found = value.find(names[i]);
            if (found == value.end() || !found->is_number())
                return std::nullopt;
            numbers[i] = found->get<double>();
        }
    } else {
        return std::nullopt;
    }
    EditorGeom geom { numbers[0], numbers[1], numbers[2], numbers[3] };
    if (!(geom.w >= min_saved_w) || !(geom.h >= min_saved_h))
        return std::nullopt;
    return geom;
}

bool matches_main_window(const EditorGeom& geom, const std::optional<EditorGeom>& main)
{
    if (!main)
        return false;
    return std::abs(geom.x - main->x) <= 16 && std::abs(geom.y - main->y) <= 16 && std::abs(geom.w - main->w) <= 24
        && std::abs(geom.h - main->h) <= 48;
}

std::optional<EditorMonitor> monitor_at(const std::vector<EditorMonitor>& monitors, double x, double y)
{
    for (const auto& m : monitors)
        if (x >= m.rect.x && x < m.rect.x + m.rect.w && y >= m.rect.y && y < m.rect.y + m.rect.h)
            return m;
    for (const auto& m : monitors)
        if (m.primary)
            return m;
    if (monitors.empty())
        return std::nullopt;
    return monitors.front();
}

EditorGeom default_editor_geom(const EditorGeom& work)
{
    double w = std::min(std::max(0.8 * work.w, std::min(work.w, editor_fallback_w)), work.w);
    double h = std::min(std::max(0.85 * work.h, std::min(work.h, editor_fallback_h)), work.h);
    return { work.x + (work.w - w) / 2, work.y + (work.h - h) / 2, w, h };
}

EditorGeom center_after_record(const EditorGeom& work, double w, double h)
{
    double avail_w = work.w - 16;
    double avail_h = work.h - 40;
    double size_w = std::min(w, std::max(avail_w, 320.0));
    double size_h = std::min(h, std::max(avail_h, 300.0));
    return { work.x + std::max(avail_w - size_w, 0.0) / 2, work.y + std::max(avail_h - size_h, 0.0) / 2, size_w, size_h };
}

Chrome default_chrome(bool after_record) { return { 40, after_record ? 585.0 : 481.0 }; }

FitSize video_fit_size(double work_w, double work_h, double scale, double video_w, double video_h, Chrome chrome)
{
    double avail_w = std::max(work_w - 16, 320.0);
    double avail_h = std::max(work_h - 40, 300.0);
    double cw = std::max(chrome.w, 0.0);
    double ch = std::max(chrome.h, 0.0);
    double lw = video_w / scale;
    double lh = video_h / scale;
    double ratio = lw > 0 && lh > 0 ? lw / lh : 16.0 / 9.0;
    double preview = std::min({ std::max(lw, 1.0), std::max(avail_w - cw, 1.0), std::max(avail_h - ch, 1.0) * ratio });
    return { round_away(std::min(std::max(cw + preview, editor_min_w), avail_w)),
        round_away(std::min(std::max(preview / ratio + ch, editor_min_h), avail_h)) };
}

EditorGeom place_fitted(const EditorGeom& around, FitSize size, const EditorGeom& work)
{
    double avail_w = std::max(work.w - 16, 320.0);
    double avail_h = std::max(work.h - 40, 300.0);
    double cx = around.x + around.w / 2;
    double cy = around.y + around.h / 2;
    double x = clamp_to(cx - size.w / 2, work.x, work.x + avail_w - size.w);
    double y = clamp_to(cy - size.h / 2, work.y, work.y + avail_h - size.h);
    return { x, y, size.w, size.h };
}

EditorGeom fit_height(const EditorGeom& geom, double extra, const EditorGeom& work)
{
    double h = std::min(geom.h + std::max(extra, 0.0), std::max(work.h - 40, 300.0));
    double y = geom.y;
    if (y + h + 40 > work.y + work.h)
        y = std::max(work.y, work.y + work.h - h - 40);
    return { geom.x, y, geom.w, h };
}

std::string editor_title(std::string_view path, bool english)
{
    std::string_view rest = path;
    while (rest.size() > 1 && rest.back() == '/')
        rest.remove_suffix(1);
    auto slash = rest.find_last_of('/');
    std::string_view last = slash == std::string_view::npos ? rest : rest.substr(slash + 1);
    if (last == ".." || last == "/")
        last = {};
    return fmt::format("{} - {}", english ? "Edit video" : "動画を編集", last);
}

std::uint32_t editor_background_rgba(std::string_view theme, bool light_system)
{
    struct Row {
        std::string_view theme;
        std::uint32_t rgb;
    };
    static constexpr Row rows[] = {
        { "light", 0xffffff },
        { "soft", 0xf3f1ec },
        { "dim", 0x515866 },
        { "dark", 0x171a21 },
        { "midnight", 0x0b0d12 },
        { "twilight", 0x333a46 },
        { "rose", 0x2e1d2b },
        { "carbon", 0x1b1e23 },
        { "lacquer", 0x160d0b },
        { "luxury", 0x17130c },
        { "galaxy", 0x15122c },
    };
    if (theme == "auto")
        theme = light_system ? "light" : "dark";
    std::uint32_t rgb = 0x171a21;
    for (const auto& row : rows)
        if (row.theme == theme)
            rgb = row.rgb;
    return (rgb << 8) | 0xff;
}

ResizeEdge resize_edge(std::string_view text)
{
    if (text == "east")
        return ResizeEdge::east;
    if (text == "west")
        return ResizeEdge::west;
    if (text == "south")
        return ResizeEdge::south;
    if (text == "south-east")
        return ResizeEdge::south_east;
    if (text == "south-west")
        return ResizeEdge::south_west;
    return ResizeEdge::none;
}

}
