#pragma once

// Small synthetic pictures for the heal tests.

#include "image/heal/heal_level.h"
#include "platform/image_codec.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace orvane::image::heal::testing {

struct Rgb {
    std::uint8_t r, g, b;
};

// An opaque image whose pixel (x, y) is `colour(x, y)`.
pixels::RgbaImage paint(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour);

// Hole flags: 1 inside the rectangle [x0, x0 + rw) × [y0, y0 + rh).
std::vector<std::uint8_t> rect_hole(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0,
    std::uint32_t rw, std::uint32_t rh);

// Level 0 of the heal: the image as floats with the given holes.
HealLevel level_from(const pixels::RgbaImage& image, const std::vector<std::uint8_t>& holes);

// FNV-1a of the bytes: a short golden value for a whole output.
std::uint64_t fnv1a(const std::string& bytes);
std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes);

}
