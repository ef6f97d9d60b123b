#pragma once

// The encodings an edited or converted picture is written in, chosen by the
// target's extension (pixels::still_format_for). Pure; any thread.

#include "decode/face.h"
#include "pixels/image_formats.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::image::save {

// JPEG at quality 90 of the image composited over white, lossy WebP at 80
// with its alpha, else the format's encoder with its defaults; PNG and TIFF
// keep the image's own layout and depth, the others take 8-bit RGBA. Fails with the
// encoder's text, or for `none` with "The image format \"<ext>\" is not supported".
std::expected<std::vector<std::uint8_t>, std::string> encode_still(
    const decode::DecodedImage& image, pixels::ImageFormat format, std::string_view lower_extension);

}
