#pragma once

// Whether one of our helper windows has been covered, and which window it
// should be put just under to stand above the cover again without passing
// other programs' always-on-top windows. Over the desktop's stacking list
// (platform::WindowStack); the decisions are pure.

#include "platform/geometry.h"
#include "platform/window_stack.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::windowing {

// One window above the reference window; a hidden one has all flags clear.
struct WindowZEntry {
    platform::ScreenEdges rect;
    std::uint64_t window = 0;
    bool visible = false;
    bool minimised = false;
    bool above = false; // kept above the normal windows
    bool excluded = false;
};

// The windows above `window`, from just above it to the top, at most 1024;
// `exclude` is marked excluded. Empty when `window` is not in the list.
std::vector<WindowZEntry> windows_above(
    const std::vector<platform::TopWindow>& topmost_first, std::uint64_t window, std::optional<std::uint64_t> exclude);

// The highest ordinary window that overlaps `rect`; then the first
// always-on-top window above it (visible, not minimised, not excluded, any
// place): the anchor. None when no ordinary window covers `rect`, when
// nothing lies above the cover, or no such window does. Edges that only
// touch do not overlap.
std::optional<std::uint64_t> first_overlapping_anchor(
    const platform::ScreenEdges& rect, const std::vector<WindowZEntry>& above);

// Some ordinary window above overlaps `rect`.
bool window_is_covered(const platform::ScreenEdges& rect, const std::vector<WindowZEntry>& above);

}
