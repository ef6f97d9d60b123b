#pragma once

// Capture images to files: one encoder per format, chosen by the format text
// through one lower-cased map, and a write that never leaves a half-written
// capture behind.

#include "capture/frame_buffer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::capture {

enum class ImageFormat {
    none,
    png,
    bmp,
    gif,
    tiff,
    webp,
    jpeg,
};

// The format a format text names, compared without regard to case: "png",
// "bmp", "gif", "tif"/"tiff", "webp"; every other text (also "jpg" and
// "jpeg") is JPEG.
ImageFormat format_for_extension(std::string_view extension);

using EncodedImage = std::vector<std::uint8_t>;

// Lossy WebP with alpha at `quality`, clamped to 1..100. An empty encoder
// result is an error, never an empty file.
std::expected<EncodedImage, std::string> encode_webp(const RgbaImage& image, float quality);
// 8-bit RGBA PNG, compressed for a save that is read many times but must
// not keep the user waiting (see the level in the source).
std::expected<EncodedImage, std::string> encode_png(const RgbaImage& image);
// JPEG of the colour channels (alpha dropped).
std::expected<EncodedImage, std::string> encode_jpeg(const RgbaImage& image, int quality);
// 32-bit BMP with its alpha channel.
std::expected<EncodedImage, std::string> encode_bmp(const RgbaImage& image);
// 8-bit RGBA TIFF.
std::expected<EncodedImage, std::string> encode_tiff(const RgbaImage& image);
// GIF of at most 256 colours; fully transparent pixels stay transparent.
std::expected<EncodedImage, std::string> encode_gif(const RgbaImage& image);

// The image in `format` with the settings captures are saved with (WebP 80,
// JPEG 90).
std::expected<EncodedImage, std::string> encode_capture(const RgbaImage& image, ImageFormat format);

// Encodes `image` in the format `extension` names and writes it to `path`
// through a temporary sibling and a rename: on any failure the path is as it
// was and the error names the step. Any thread.
std::expected<void, std::string> write_capture_file(
    const RgbaImage& image, const std::filesystem::path& path, std::string_view extension);

}
