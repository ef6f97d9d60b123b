#pragma once

// The last heal stages: the repair mode's tone transfer from the smooth fill,
// and the feathered write-back into the input, inside the input's hole only.

#include "image/heal/heal_level.h"
#include "platform/image_codec.h"

#include <cstdint>
#include <vector>

namespace orvane::image::heal {

// Separable 9 × 9 mean; near the borders the window is cut.
FloatImage box_blur_9(const FloatImage& image);

// Keeps the texture of S, takes tone from D where the surroundings are flat.
FloatImage repair_blend(FloatImage s, const FloatImage& d, const std::vector<std::uint8_t>& holes);

// The same with D given at the hole pixels alone, four values each in row
// order: all the blend reads of it.
FloatImage repair_blend_at_holes(FloatImage s, const std::vector<float>& d_at_holes, const std::vector<std::uint8_t>& holes);

// The input with its hole pixels blended towards H over `feather` pixels (at
// most 64) from the hole's rim; everything outside the hole is the input.
pixels::RgbaImage feather_composite(const pixels::RgbaImage& input, const FloatImage& h,
    const std::vector<std::uint8_t>& holes, std::uint32_t feather);

}
