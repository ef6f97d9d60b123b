#pragma once

// Scaling and encoding of still images, for the library's thumbnails, drag
// images and clipboard copies. Files are decoded by the image subsystem's
// decoders, never here, so one pixel limit holds on every road. Every call
// is independent and may run on any thread.

#include "pixels/rgba_image.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace orvane::platform {

using pixels::ImageSize;
using pixels::RgbaImage;

class ImageCodec {
public:
    virtual ~ImageCodec() = default;
    // A bilinear (triangle filter) resample to exactly width × height (both ≥ 1).
    virtual RgbaImage scale_bilinear(const RgbaImage& image, std::uint32_t width, std::uint32_t height) const = 0;
    // PNG bytes, with alpha when the image's source had it.
    virtual std::expected<std::string, std::string> encode_png(const RgbaImage& image) const = 0;
    // JPEG bytes at `quality` 1..100 (alpha dropped).
    virtual std::expected<std::string, std::string> encode_jpeg(const RgbaImage& image, int quality) const = 0;
};

std::unique_ptr<ImageCodec> make_linux_image_codec();

}
