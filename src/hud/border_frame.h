#pragma once

// The red frame around a recorded region: where its window lies (just
// outside the region, so it never covers recorded pixels), what it paints,
// and how a drag in standby moves or resizes the region. Pure; any thread.

#include "pixels/rgba_image.h"
#include "platform/geometry.h"

#include <cstdint>

namespace orvane::hud {

enum class FrameMode {
    none,
    plain, // while recording: a 3 px band, click-through
    adjustable, // in standby: a 9 px band with eight handles that take drags
};

// The red of every marking the recorder draws (#EF4444).
inline constexpr std::uint8_t mark_red[3] = { 0xEF, 0x44, 0x44 };
inline constexpr int handle_size = 14;
// A resize never makes the region narrower or lower than this.
inline constexpr int min_region_side = 32;

int band_width(FrameMode mode);

// The frame window's rectangle around `region`.
platform::ScreenBox frame_window_rect(platform::ScreenBox region, FrameMode mode);

// The window's pixels, premultiplied RGBA: in plain mode an opaque red band
// of 3 px; in adjustable mode a faint red band (alpha 8) of 6 px outside an
// opaque 3 px one, and eight 14 × 14 handles (red rim of 2 px, white inside)
// at the corners and the middles of the edges. Everything else is fully
// transparent, which also lets the pointer through. A side of 0 or less
// gives an empty image.
pixels::RgbaImage paint_frame(std::int32_t width, std::int32_t height, FrameMode mode);

enum class DragMode {
    none,
    move,
    top,
    bottom,
    left,
    right,
    top_left,
    top_right,
    bottom_left,
    bottom_right,
};

// What a press at (x, y) of a width × height frame window starts: a corner
// handle resizes two edges, an edge's middle handle one, anywhere else moves.
DragMode drag_mode_at(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);

// The region after a drag of (dx, dy) from the press; a moved region keeps
// its size, a resized one keeps at least min_region_side a side, and a
// dragged left or top edge stops that far before the opposite one.
platform::ScreenBox dragged_region(DragMode mode, platform::ScreenBox at_press, std::int32_t dx, std::int32_t dy);

}
