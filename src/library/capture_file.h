#pragma once

// Capture images to files: the format a capture's format text asks for, the
// settings captures are encoded with, and a write that never leaves a
// half-written capture behind.

#include "pixels/image_formats.h"
#include "pixels/rgba_image.h"
#include "pixels/still_encoders.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::library {

using pixels::EncodedImage;
using pixels::ImageFormat;
using pixels::RgbaImage;

// The still format a format text names, compared without regard to case
// ("png", "bmp", "gif", "tif"/"tiff", "webp", "jpg"/"jpeg"); every other
// text is JPEG.
ImageFormat format_for_extension(std::string_view extension);

// The image in `format` with the settings captures are saved with (WebP 80,
// JPEG 90); JPEG for a format without a still encoder.
std::expected<EncodedImage, std::string> encode_capture(const RgbaImage& image, ImageFormat format);

// Encodes `image` in the format `extension` names and writes it to `path`
// through a temporary sibling and a rename: on any failure the path is as it
// was and the error names the step. Any thread.
std::expected<void, std::string> write_capture_file(
    const RgbaImage& image, const std::filesystem::path& path, std::string_view extension);

}
