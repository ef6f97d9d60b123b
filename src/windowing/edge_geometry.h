#pragma once

// Where the edge launcher sits and what of its window belongs to it: its
// rectangle for each position and state, the visible outline of the open
// fan (a half or quarter disc, and the tooltip), and the spot at the screen's
// edge or corner whose reach by the pointer opens it. Pure.

#include "platform/screen_grab.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::windowing {

// The monitor that holds the launcher: physical origin and size, scale.
struct EdgeMonitor {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 1920;
    std::uint32_t height = 1080;
    double scale = 1.0;
    bool operator==(const EdgeMonitor&) const = default;
};

// How a position string is read: "bottom…" and "…-right" count only in
// strings longer than five bytes, "…-left" in any; a string shorter than
// five bytes is the top centre. A corner is left or right.
struct EdgeSide {
    bool bottom = false;
    bool right = false;
    bool left = false;
    bool corner() const { return left || right; }
};
EdgeSide edge_side(std::string_view position);

// Logical pixels relative to the monitor's origin.
struct EdgeRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    bool operator==(const EdgeRect&) const = default;
};

// Collapsed: a 52 × 4 strip at the middle of the top or bottom edge, or a
// 26 × 26 square in a corner; expanded: 720 × 360 or 440 × 440. A monitor
// without a size counts as 1920 × 1080 logical pixels.
EdgeRect edge_launcher_geometry(const EdgeMonitor& monitor, std::string_view position, bool expanded);

// The rectangle in physical pixels of the desktop: each value rounded half
// away from zero and saturated (NaN as 0), the size at least 1 × 1.
platform::ScreenRect edge_physical_rect(const EdgeMonitor& monitor, const EdgeRect& rect);

// The tooltip's box in page pixels: left, top, right, bottom.
using EdgeTipRect = std::array<double, 4>;

// The part of the window that shows and takes the pointer, in window
// pixels: none (the whole window) while collapsed; expanded, the disc of
// radius 150 (centre of an edge) or 230 (corner) logical pixels around the
// point where the window touches the screen edge, cut to the window, as
// horizontal bands, plus the tooltip's box when there is one.
std::optional<std::vector<platform::ScreenRect>> edge_fan_area(
    std::string_view position, bool expanded, double scale, const std::optional<EdgeTipRect>& tip);

// Whether a pointer at (x, y), relative to the primary monitor of size
// cx × cy, is in the zone that opens the launcher at `position` (one of the
// six names exactly; any other string has no zone). The bands are four
// pixels deep and unbounded outward, so a point beyond the primary
// monitor's edge is inside the band of that side.
bool edge_trigger_zone(std::string_view position, std::int32_t x, std::int32_t y, std::int32_t cx, std::int32_t cy);

}
