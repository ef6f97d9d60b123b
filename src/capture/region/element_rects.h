#pragma once

// The rectangles the region overlay offers under the pointer: the window of
// another program there and, inside it, its user-interface elements that
// contain the point, largest first; and the page area of a browser window.
// Points and rectangles are in the overlay's pixels, relative to the capture
// origin; the lookups move them to the desktop and back.

#include "capture/region/region_seams.h"
#include "platform/accessibility.h"
#include "platform/window_stack.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::capture {

// [x, y, width, height]
using ElementRect = std::array<std::int32_t, 4>;

inline constexpr int element_walk_levels = 40;
inline constexpr std::size_t element_rects_limit = 14;
// Windows and content areas narrower or lower than this are never offered.
inline constexpr std::int32_t element_min_window_side = 30;

struct ElementLookup {
    platform::WindowStack& windows;
    // Null: no accessibility service; only windows are offered.
    platform::Accessibility* accessibility = nullptr;
    const RegionSeams& seams;
};

// The topmost window of `windows` (topmost first) that is shown, not ours, at
// least 30×30 and holds the desktop point (x, y) in its frame.
std::optional<platform::TopWindow> top_window_at_point(
    const std::vector<platform::TopWindow>& windows, std::int32_t x, std::int32_t y);

// Walks from `root` towards the smallest element holding the desktop point,
// one child a level (the smallest that holds it, the earlier on a tie),
// appending each that is clearly smaller than the last rectangle of `path`:
// an edge moved by more than 4 pixels and a smaller area. At most 40 levels,
// and `path` never grows past 14 rectangles.
void collect_element_path(platform::AccessibleElement& root, platform::ElementView view, std::int32_t x,
    std::int32_t y, std::vector<platform::ScreenEdges>& path);

// Blocking: asks the display and the other program. Never fails: no window
// gives an empty list; an unreachable accessibility service gives the window
// alone (and a line on standard error). Any thread.
std::vector<ElementRect> element_rects_at(const ElementLookup& lookup, std::int32_t x, std::int32_t y);

// The largest browser page area under the point inside the window there,
// when it is at least 30×30. Blocking; never fails. Any thread.
std::optional<ElementRect> browser_content_rect_at(const ElementLookup& lookup, std::int32_t x, std::int32_t y);

}
