#pragma once

// Where a scrolling capture aims and what bounds it: the points inside the
// region that receive wheel input, where the pointer is parked, where the
// status pill goes beside the region, and the stitched height's cap. Pure.

#include "scroll/scroll_desk.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::scroll {

// The side of the region, and of its monitor, where the status window goes.
struct PillCorner {
    bool right = true;
    bool bottom = true;
    bool operator==(const PillCorner&) const = default;
};

// "tl", "tr", "bl" and "br", exactly; anything else (other letter case,
// another length, nothing) is bottom-right.
PillCorner pill_corner(std::optional<std::string_view> corner);

// The four points wheel input may be aimed at: the centre (which the
// accessibility lookup always uses), insets from the right and the left
// edge, and a point a fifth of the way down.
std::array<ScreenPoint, 4> target_points(const Region& region);
// Three pixels inside the region's right edge, at mid-height: where real
// wheel input leaves the pointer between steps.
ScreenPoint edge_point(const Region& region);

struct ScreenSize {
    std::int32_t width = 0;
    std::int32_t height = 0;
};
// Just outside the region: below, above, right or left of it, the first
// that lies on a screen of `screen`'s size, else near its far corner.
ScreenPoint park_point(const Region& region, ScreenSize screen);

// The most rows a capture stitches: about 120 million pixels of the
// region's width, never fewer than 10,000 or more than 60,000 rows.
std::uint32_t height_cap(std::int32_t width);

struct PillPlace {
    std::int32_t x = 0;
    std::int32_t y = 0;
    // Which side of its window the page's card hugs: "start", "end".
    std::string_view align_x;
    std::string_view align_y;
    bool operator==(const PillPlace&) const = default;
};

// The first monitor containing the region's centre; the whole screen (or
// 1920 × 1080 when its size is unknown) when none does.
Region pill_monitor(const Region& region, const std::vector<Region>& monitors, std::optional<ScreenSize> screen);

// Beside the region on the chosen side, then the other sides, wholly on the
// monitor and not over the region; else inside the monitor's chosen corner,
// 12 pixels from its edges.
PillPlace place_pill(const Region& region, PillCorner corner, const Region& monitor, ScreenSize pill);

}
