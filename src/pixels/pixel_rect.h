#pragma once

#include <cstdint>

namespace orvane::pixels {

// A rectangle of a picture in its own pixels: a selection, a crop, a region
// to read text from.
struct PixelRect {
    std::uint32_t x = 0;
    std::uint32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const PixelRect&) const = default;
};

}
