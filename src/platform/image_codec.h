#pragma once

// Decoding, scaling and encoding of still images, for the library's
// thumbnails, full images, drag images and clipboard copies. Every call is
// independent and may run on any thread.

#include "pixels/rgba_image.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace orvane::platform {

using pixels::ImageSize;
using pixels::RgbaImage;

class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    // The format comes from the content; the embedded orientation is applied.
    // Fails with the decoder's or the file system's text.
    virtual std::expected<RgbaImage, std::string> decode_file(const std::filesystem::path& path) const = 0;
    virtual std::expected<RgbaImage, std::string> decode_bytes(std::span<const std::uint8_t> bytes) const = 0;
    // Width and height from the header alone; none when it cannot be read.
    virtual std::optional<ImageSize> dimensions(const std::filesystem::path& path) const = 0;
    // A bilinear (triangle filter) resample to exactly width × height (both ≥ 1).
    virtual RgbaImage scale_bilinear(const RgbaImage& image, std::uint32_t width, std::uint32_t height) const = 0;
    // PNG bytes, with alpha when the image's source had it.
    virtual std::expected<std::string, std::string> encode_png(const RgbaImage& image) const = 0;
    // JPEG bytes at `quality` 1..100 (alpha dropped).
    virtual std::expected<std::string, std::string> encode_jpeg(const RgbaImage& image, int quality) const = 0;
};

std::unique_ptr<ImageCodec> make_linux_image_codec();

}
