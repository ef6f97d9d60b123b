#pragma once

// The part of a picture that shows, as the rectangles a window's outline is
// made of (the X shape of a window no compositor blends).

#include "pixels/pixel_rect.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::pixels {

// The pixels of a width × height picture whose alpha is at least
// `min_alpha` (1 or more), as rectangles: each row's runs, merged with the
// rows above while those have the same runs, so a card's straight sides are
// one rectangle and only its rounded corners take a row each. Pixels are
// four bytes with the alpha last, as both red-first RGBA and the
// little-endian ARGB words of a cairo image lay them out; rows start
// `row_bytes` apart. A buffer too short for the size gives no rectangles.
// Pure.
std::vector<PixelRect> alpha_cover(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
    std::size_t row_bytes, std::uint8_t min_alpha);

}
