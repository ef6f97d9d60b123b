#pragma once

#include <cstdint>

namespace orvane::platform {

// A rectangle of the desktop by its edges, in physical pixels with the primary
// monitor's top-left corner at (0, 0); right and bottom are exclusive.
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

}
