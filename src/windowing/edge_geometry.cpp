#include "windowing/edge_geometry.h"

#include "windowing/window_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace orvane::windowing {

EdgeSide edge_side(std::string_view position)
{
    if (position.size() < 5)
        return {};
    bool longer = position.size() > 5;
    return { .bottom = longer && position.starts_with("bottom"),
        .right = longer && position.ends_with("-right"),
        .left = position.ends_with("-left") };
}

EdgeRect edge_launcher_geometry(const EdgeMonitor& monitor, std::string_view position, bool expanded)
{
    double w = 1920, h = 1080;
    if (monitor.width > 0 && monitor.height > 0 && monitor.scale > 0) {
        w = monitor.width / monitor.scale;
        h = monitor.height / monitor.scale;
    }
    auto side = edge_side(position);
    if (side.corner()) {
        double e = expanded ? 440 : 26;
        return { side.right ? w - e : 0, side.bottom ? h - e : 0, e, e };
    }
    double width = expanded ? 720 : 52;
    double height = expanded ? 360 : 4;
    return { w / 2 - width / 2, side.bottom ? h - height : 0, width, height };
}

platform::ScreenRect edge_physical_rect(const EdgeMonitor& monitor, const EdgeRect& rect)
{
    double s = monitor.scale > 0 ? monitor.scale : 1.0;
    auto add = [](std::int32_t origin, std::int32_t offset) {
        auto sum = std::int64_t(origin) + offset;
        return std::int32_t(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()));
    };
    return { add(monitor.x, round_pixels(rect.x * s)), add(monitor.y, round_pixels(rect.y * s)),
        std::uint32_t(std::max(round_pixels(rect.width * s), 1)),
        std::uint32_t(std::max(round_pixels(rect.height * s), 1)) };
}

std::optional<std::vector<platform::ScreenRect>> edge_fan_area(
    std::string_view position, bool expanded, double scale, const std::optional<EdgeTipRect>& tip)
{
    if (!expanded)
        return std::nullopt;
    double s = scale > 0 ? scale : 1.0;
    auto side = edge_side(position);
    std::int32_t w = 0, h = 0, r = 0, cx = 0, cy = 0;
    if (side.corner()) {
        w = h = round_pixels(440 * s);
        r = round_pixels(230 * s);
        cx = side.right ? w : 0;
        cy = side.bottom ? h : 0;
    } else {
        w = round_pixels(720 * s);
        h = round_pixels(360 * s);
        r = round_pixels(150 * s);
        cx = w / 2;
        cy = side.bottom ? h : 0;
    }
    std::vector<platform::ScreenRect> area;
    // One band per pixel row of the disc, rows of the same span merged.
    for (std::int32_t y = std::max(0, cy - r); y < std::min(h, cy + r); ++y) {
        double dy = y + 0.5 - cy;
        double half = std::sqrt(std::max(0.0, double(r) * r - dy * dy));
        auto left = std::clamp(round_pixels(cx - half), 0, w);
        auto right = std::clamp(round_pixels(cx + half), 0, w);
        if (right <= left)
            continue;
        if (!area.empty() && area.back().x == left && std::int32_t(area.back().width) == right - left
            && area.back().y + std::int32_t(area.back().height) == y)
            area.back().height += 1;
        else
            area.push_back({ left, y, std::uint32_t(right - left), 1 });
    }
    if (tip) {
        auto left = round_pixels(s * (*tip)[0]), top = round_pixels(s * (*tip)[1]);
        auto right = round_pixels(s * (*tip)[2]), bottom = round_pixels(s * (*tip)[3]);
        if (right > left && bottom > top)
            area.push_back({ left, top, std::uint32_t(right - left), std::uint32_t(bottom - top) });
    }
    return area;
}

bool edge_trigger_zone(std::string_view position, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy)
{
    std::int32_t half = cx / 2;
    bool top = y <= 3, bottom = y >= cy - 4, left = x <= 3, right = x >= cx - 4;
    bool middle = std::abs(std::int64_t(x) - half) <= 40;
    if (position == "top-left")
        return left && top;
    if (position == "top-right")
        return right && top;
    if (position == "bottom-left")
        return left && bottom;
    if (position == "bottom-right")
        return right && bottom;
    if (position == "top-center")
        return top && middle;
    if (position == "bottom-center")
        return bottom && middle;
    return false;
}

}
