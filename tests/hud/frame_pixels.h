#pragma once

#include "pixels/rgba_image.h"

#include <array>
#include <cstddef>

namespace orvane::testing {

// The RGBA values of one pixel, as numbers a failed comparison prints.
inline std::array<int, 4> pixel(const pixels::RgbaImage& image, int x, int y)
{
    const auto* p = image.pixels.data() + (std::size_t(y) * image.width + std::size_t(x)) * 4;
    return { p[0], p[1], p[2], p[3] };
}

}
