#pragma once

// The working images of the heal: float RGBA on the 0..255 scale and one level
// of a resolution pyramid with its hole, region label and near flags.

#include <cstdint>
#include <vector>

namespace orvane::image::heal {

// Four floats per pixel (R, G, B, A), rows top to bottom.
struct FloatImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> pixels;
};

struct HealLevel {
    std::vector<float> pixels;        // four per pixel
    std::vector<std::uint8_t> hole;   // 1 = to be synthesised
    std::vector<std::uint8_t> label;  // bit i: positive side of edge i or inside stripe i
    std::vector<std::uint8_t> near;   // 1 = close to a structure boundary, not trusted as a sample
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    std::size_t size() const { return std::size_t { width } * height; }
};

// A level of the given size with every pixel 0 and every flag clear.
HealLevel make_level(std::uint32_t width, std::uint32_t height);

constexpr int label_count = 64;

}
