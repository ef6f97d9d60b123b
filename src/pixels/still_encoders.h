#pragma once

// The still-image encoders: PNG, JPEG, WebP, BMP, TIFF and GIF of an RGBA
// image, and PNG and TIFF of a raster in its own channel layout and depth.
// Each returns the whole file in memory or the encoder's text. Pure; any
// thread.

#include "pixels/rgba_image.h"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace orvane::pixels {

using EncodedImage = std::vector<std::uint8_t>;

// An empty image, or one whose pixels do not match its size, fails with
// "cannot encode an empty image ({w}x{h})" or "image buffer does not match its size".

// How hard a PNG is compressed: `file` for a save that is read many times
// but must not keep the user waiting (see the levels in the source);
// `quick` for a picture handed to a page that reads it at once, a few
// percent larger in a third of the time.
enum class PngCompression { file, quick };

// 8-bit RGBA PNG, at the files' compression or the given one.
std::expected<EncodedImage, std::string> encode_png(const RgbaImage& image);
std::expected<EncodedImage, std::string> encode_png(const RgbaImage& image, PngCompression compression);
// JPEG of the colour channels (alpha dropped), `quality` clamped to 1..100.
std::expected<EncodedImage, std::string> encode_jpeg(const RgbaImage& image, int quality);
// Lossy WebP with alpha at `quality`, clamped to 1..100. An empty encoder
// result is an error, never an empty file.
std::expected<EncodedImage, std::string> encode_webp(const RgbaImage& image, float quality);
// 32-bit BMP with its alpha channel.
std::expected<EncodedImage, std::string> encode_bmp(const RgbaImage& image);
// 8-bit RGBA LZW TIFF.
std::expected<EncodedImage, std::string> encode_tiff(const RgbaImage& image);
// GIF of at most 256 colours; fully transparent pixels stay transparent.
std::expected<EncodedImage, std::string> encode_gif(const RgbaImage& image);

// How a raster's samples are to be read. `unstated` leaves the TIFF sample
// format tag out, which readers take as unsigned integers.
enum class SampleKind {
    unstated,
    unsigned_integer,
    floating_point,
};

// A raster of 1 (grey), 2 (grey, alpha), 3 (RGB) or 4 (RGBA) channels,
// samples native-endian, rows packed without padding. The caller checks that
// `bytes` holds width × height pixels.
struct RasterView {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits_per_sample = 0;
    SampleKind kind = SampleKind::unstated;
    std::span<const std::uint8_t> bytes;
};

// PNG of an 8- or 16-bit integer raster, at the RGBA encoder's compression.
std::expected<EncodedImage, std::string> encode_png_raster(
    const RasterView& raster, PngCompression compression = PngCompression::file);
// LZW TIFF of the raster, with the horizontal predictor for integers and the
// floating-point one for floats.
std::expected<EncodedImage, std::string> encode_tiff_raster(const RasterView& raster);

}
