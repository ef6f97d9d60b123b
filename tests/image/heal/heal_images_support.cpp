#include "heal_images_support.h"

namespace orvane::image::heal::testing {

pixels::RgbaImage paint(std::uint32_t w, std::uint32_t h, const std::function<Rgb(std::uint32_t, std::uint32_t)>& colour)
{
    pixels::RgbaImage image;
    image.width = w;
    image.height = h;
    image.pixels.resize(std::size_t { w } * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            Rgb c = colour(x, y);
            std::size_t i = (std::size_t { y } * w + x) * 4;
            image.pixels[i] = static_cast<char>(c.r);
            image.pixels[i + 1] = static_cast<char>(c.g);
            image.pixels[i + 2] = static_cast<char>(c.b);
            image.pixels[i + 3] = static_cast<char>(255);
        }
    return image;
}

std::vector<std::uint8_t> rect_hole(std::uint32_t w, std::uint32_t h, std::uint32_t x0, std::uint32_t y0,
    std::uint32_t rw, std::uint32_t rh)
{
    std::vector<std::uint8_t> hole(std::size_t { w } * h, 0);
    for (std::uint32_t y = y0; y < y0 + rh && y < h; ++y)
        for (std::uint32_t x = x0; x < x0 + rw && x < w; ++x)
            hole[std::size_t { y } * w + x] = 1;
    return hole;
}

HealLevel level_from(const pixels::RgbaImage& image, const std::vector<std::uint8_t>& holes)
{
    HealLevel level = make_level(image.width, image.height);
    for (std::size_t i = 0; i < level.pixels.size(); ++i)
        level.pixels[i] = static_cast<std::uint8_t>(image.pixels[i]);
    level.hole = holes;
    return level;
}

std::uint64_t fnv1a(const std::string& bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (char c : bytes) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::uint64_t fnv1a(const std::vector<std::uint8_t>& bytes) { return fnv1a(std::string(bytes.begin(), bytes.end())); }

}
