#include "scroll/capture_geometry.h"

#include <algorithm>

namespace orvane::scroll {

namespace {

    std::int32_t clamp_edge(std::int64_t value, std::int64_t low, std::int64_t high)
    {
        return std::int32_t(std::clamp(value, low, std::max(low, high)));
    }

    bool overlaps(const Region& a, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h)
    {
        return x < std::int64_t(a.x) + a.width && std::int64_t(a.x) < x + w && y < std::int64_t(a.y) + a.height
            && std::int64_t(a.y) < y + h;
    }

}

PillCorner pill_corner(std::optional<std::string_view> corner)
{
    if (corner == "tl")
        return { false, false };
    if (corner == "tr")
        return { true, false };
    if (corner == "bl")
        return { false, true };
    return { true, true };
}

std::array<ScreenPoint, 4> target_points(const Region& r)
{
    std::int32_t cx = r.x + r.width / 2;
    std::int32_t cy = r.y + r.height / 2;
    std::int32_t inset = std::min(std::max(r.width / 2, 1), std::max(std::int32_t(std::int64_t(r.width) * 10 / 100), 24));
    return { ScreenPoint { cx, cy }, ScreenPoint { r.x + r.width - inset, cy }, ScreenPoint { r.x + inset, cy },
        ScreenPoint { cx, r.y + std::int32_t(std::int64_t(r.height) * 20 / 100) } };
}

ScreenPoint edge_point(const Region& r)
{
    std::int64_t right = std::int64_t(r.x) + r.width;
    return { clamp_edge(right - 3, r.x, right - 1), r.y + r.height / 2 };
}

ScreenPoint park_point(const Region& r, ScreenSize screen)
{
    std::int32_t cx = std::clamp(r.x + r.width / 2, 0, std::max(screen.width - 1, 0));
    std::int32_t cy = std::clamp(r.y + r.height / 2, 0, std::max(screen.height - 1, 0));
    std::int64_t below = std::int64_t(r.y) + r.height + 16;
    if (below < screen.height)
        return { cx, std::int32_t(below) };
    if (std::int64_t(r.y) - 16 >= 1)
        return { cx, r.y - 16 };
    std::int64_t right = std::int64_t(r.x) + r.width + 16;
    if (right < screen.width)
        return { std::int32_t(right), cy };
    if (std::int64_t(r.x) - 16 >= 1)
        return { r.x - 16, cy };
    return { screen.width - 2, screen.height - 2 };
}

std::uint32_t height_cap(std::int32_t width)
{
    std::uint32_t quotient = 120'000'000u / std::uint32_t(std::max(width, 1));
    return std::min(std::max(quotient, 10'000u), 60'000u);
}

Region pill_monitor(const Region& region, const std::vector<Region>& monitors, std::optional<ScreenSize> screen)
{
    std::int64_t cx = std::int64_t(region.x) + region.width / 2;
    std::int64_t cy = std::int64_t(region.y) + region.height / 2;
    for (const auto& m : monitors)
        if (cx >= m.x && cy >= m.y && cx < std::int64_t(m.x) + m.width && cy < std::int64_t(m.y) + m.height)
            return m;
    if (screen && screen->width > 0 && screen->height > 0)
        return { 0, 0, screen->width, screen->height };
    return { 0, 0, 1920, 1080 };
}

PillPlace place_pill(const Region& r, PillCorner corner, const Region& m, ScreenSize pill)
{
    std::int64_t mr = std::int64_t(m.x) + m.width;
    std::int64_t mb = std::int64_t(m.y) + m.height;
    std::int64_t maxx = pill.width > m.width ? m.x : mr - pill.width;
    std::int64_t maxy = pill.height > m.height ? m.y : mb - pill.height;
    std::int64_t right = std::int64_t(r.x) + r.width;
    std::int64_t bottom = std::int64_t(r.y) + r.height;
    std::int32_t hx = clamp_edge(corner.right ? right - pill.width : r.x, m.x, maxx);
    std::int32_t vy = clamp_edge(corner.bottom ? bottom - pill.height : r.y, m.y, maxy);
    std::int64_t above = std::int64_t(r.y) - pill.height - 12;
    std::int64_t under = bottom + 12;
    std::int64_t left_of = std::int64_t(r.x) - pill.width - 12;
    std::int64_t right_of = right + 12;
    std::string_view near_x = corner.right ? "end" : "start";
    struct Candidate {
        std::int64_t x, y;
        std::string_view align_x, align_y;
    };
    const Candidate candidates[] = {
        { hx, corner.bottom ? under : above, near_x, corner.bottom ? "start" : "end" },
        { hx, corner.bottom ? above : under, near_x, corner.bottom ? "end" : "start" },
        { corner.right ? right_of : left_of, vy, corner.right ? "start" : "end", corner.bottom ? "end" : "start" },
        { corner.right ? left_of : right_of, vy, near_x, corner.bottom ? "end" : "start" },
    };
    for (const auto& c : candidates) {
        bool inside = c.x >= m.x && c.y >= m.y && c.x + pill.width <= mr && c.y + pill.height <= mb;
        if (inside && !overlaps(r, c.x, c.y, pill.width, pill.height))
            return { std::int32_t(c.x), std::int32_t(c.y), c.align_x, c.align_y };
    }
    return { clamp_edge(corner.right ? mr - pill.width - 12 : std::int64_t(m.x) + 12, m.x, maxx),
        clamp_edge(corner.bottom ? mb - pill.height - 12 : std::int64_t(m.y) + 12, m.y, maxy), near_x,
        corner.bottom ? "end" : "start" };
}

}
