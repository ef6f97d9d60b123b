#pragma once

// Drawing of a combine: inputs brought to their matched sizes (Lanczos3),
// rounded corners, the background, the placement and the source-over
// compositing, or, for overlap_top "both", both neighbours trimmed so that
// they meet edge to edge. Pure computation on the calling thread.

#include "decode/face.h"
#include "image/image_options.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::image {

// The background: (0,0,0,0) for "" and "transparent"; white and black by
// name or short form; "#rrggbb" (either case; black when a group is not
// hexadecimal); every other text black. Alpha round(min(opacity,100)/100×255)
// except for the transparent case.
std::array<std::uint8_t, 4> combine_background(const CombineOpts& opts);

// The input with its corners rounded by `roundness` percent of half its
// shorter side; colours untouched, alpha cut outside the arc and faded over
// its last pixel.
void round_corners(pixels::RgbaImage& image, std::uint32_t roundness);

// The canvas of the inputs in order. Never fails; no inputs give a 1 × 1
// transparent image.
pixels::RgbaImage combine_render(std::vector<pixels::RgbaImage> inputs, const CombineOpts& opts);

}
