#pragma once

// The one in-memory picture every part of the program passes around: 8-bit
// RGBA pixels with their size. Grabs make it, decoders and the image codec
// fill it, encoders and the pages read it.

#include <cstdint>
#include <vector>

namespace orvane::pixels {

// Whether the picture's source had an alpha channel of its own; the pixels
// always hold four bytes, opaque where the source had none.
enum class SourceAlpha {
    none,
    present,
};

// width × height pixels, 4 bytes a pixel (red, green, blue, alpha), rows
// packed top to bottom without gaps.
struct RgbaImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    SourceAlpha source_alpha = SourceAlpha::none;

    // A zero-filled (transparent black) image.
    static RgbaImage blank(std::uint32_t width, std::uint32_t height);
    bool operator==(const RgbaImage&) const = default;
};

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ImageSize&) const = default;
};

}
