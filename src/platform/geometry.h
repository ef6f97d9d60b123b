#pragma once

// The rectangles of the desktop, in physical pixels with the primary
// monitor's top-left corner at (0, 0). Every layer above the platform meets
// the window system through these, so they live here, once: a grab's area, a
// window's box, a work area, a frame's edges.

#include <cstdint>

namespace orvane::platform {

// A grab's or a monitor's rectangle: its size is a count of pixels the grab
// reads, never negative.
struct ScreenRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// A window's or a work area's place and size as the window system gives
// them; signed, since a size computed from edges can come out negative
// before it is checked.
struct ScreenBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;

    bool operator==(const ScreenBox&) const = default;
    std::int32_t right() const { return x + width; }
    std::int32_t bottom() const { return y + height; }
};

// A rectangle by its edges; right and bottom are exclusive.
struct ScreenEdges {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool operator==(const ScreenEdges&) const = default;
    std::int32_t width() const { return right - left; }
    std::int32_t height() const { return bottom - top; }
    bool contains(std::int32_t x, std::int32_t y) const { return left <= x && x < right && top <= y && y < bottom; }
};

// The edges of `rect`; a far edge past the 32-bit range wraps rather than
// overflowing.
inline ScreenEdges edges_of(const ScreenRect& rect)
{
    return { rect.x, rect.y, std::int32_t(std::int64_t(rect.x) + rect.width),
        std::int32_t(std::int64_t(rect.y) + rect.height) };
}

}
