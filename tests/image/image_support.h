#pragma once

#include "pixels/rgba_image.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace orvane::testing {

// A `w`×`h` image of one colour.
inline pixels::RgbaImage solid(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 4> rgba)
{
    auto image = pixels::RgbaImage::blank(w, h);
    for (std::size_t i = 0; i < image.pixels.size(); i += 4)
        std::copy(rgba.begin(), rgba.end(), image.pixels.begin() + std::ptrdiff_t(i));
    return image;
}

}
