#pragma once

// Decoded rasters as the decoders produce them, the pixel allowance every
// decoder checks before it takes pixel memory, the eight orientations and the
// conversions callers need (8-bit RGBA, RGB over white).

#include "pixels/pixel_limit.h"
#include "pixels/rgba_image.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::decode {

using pixels::ImageSize;
using pixels::RgbaImage;

// Channel layout of a decoded raster. 16-bit samples are native-endian
// uint16, float samples native float; rows packed without padding.
enum class PixelLayout {
    none,
    grey8,
    grey_alpha8,
    rgb8,
    rgba8,
    grey16,
    grey_alpha16,
    rgb16,
    rgba16,
    rgb_f32,
    rgba_f32,
};

std::size_t channel_count(PixelLayout layout);
std::size_t bytes_per_pixel(PixelLayout layout);

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PixelLayout layout = PixelLayout::none;
    std::vector<std::uint8_t> bytes;
};

// What one image may take in memory: 512 MiB (pixels/pixel_limit.h).
using pixels::k_image_allowance_bytes;
inline constexpr const char* k_memory_limit_text = "Memory limit exceeded";

// Whether width × height pixels of `bytes_per_pixel` bytes may be held:
// fails with "The image has no pixels" for a zero side, with "Memory limit
// exceeded" beyond the allowance, and with the pixel limit's text
// (pixels/pixel_limit.h) for more than 2^28 pixels within it. Call it with the size read from the
// header, before any pixel buffer exists.
std::expected<void, std::string> check_allowance(
    std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel);

// Whether a decoder's error is check_allowance's refusal of a declared
// size: the file is refused as it is, and no later try can change that.
bool is_size_refusal(std::string_view error);

// A raster of `layout`, its bytes zeroed, after check_allowance passed.
std::expected<DecodedImage, std::string> allocate_image(
    std::uint32_t width, std::uint32_t height, PixelLayout layout);

// EXIF orientation 1..8; anything else reads as 1.
using Orientation = int;
Orientation valid_orientation(long value);
// 5, 6, 7 and 8 swap width and height.
bool swaps_sides(Orientation orientation);
ImageSize displayed_size(ImageSize stored, Orientation orientation);

// The raster turned so that it shows the right way up: 2 mirror, 3 rotate
// 180°, 4 flip, 5 transpose, 6 rotate 90° clockwise, 7 transverse, 8 rotate
// 270° clockwise. 1 (and any invalid value) returns it unchanged.
DecodedImage apply_orientation(DecodedImage image, Orientation orientation);

// The 8-bit RGBA raster as a decoded image of layout rgba8 (the pixels move).
DecodedImage from_rgba8(RgbaImage image);

// The width × height sub-raster at (x, y), in the image's own layout. The
// rectangle is limited to the image; an empty image comes back unchanged.
DecodedImage crop_image(const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width,
    std::uint32_t height);

// 8-bit RGBA of any layout: grey spreads to the three colours, missing alpha
// is 255, 16-bit samples round to v/257, floats clamp to 0..1 and scale by 255
// with rounding (no tone mapping).
RgbaImage to_rgba8(const DecodedImage& image);

// An 8-bit RGB raster (3 bytes a pixel).
struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    bool operator==(const RgbImage&) const = default;
};

// Composites every pixel over white: a = A/255 in single precision, b = (1 −
// a) × 255, each colour round(c × a + b) half away from zero, clamped; the
// alpha byte is dropped. A short pixel buffer flattens what it holds.
RgbImage flatten_rgba_to_rgb(const RgbaImage& image);

}
