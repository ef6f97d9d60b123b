#pragma once

// The encodings an edited or converted picture is written in, chosen by the
// target's lower-cased extension. Pure; any thread.

#include "image/decode/decoded_image.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::image::save {

enum class StillFormat {
    none, // no encoder for the extension
    png,
    jpeg,
    webp,
    gif,
    bmp,
    tiff,
};

// "png"; "jpg", "jpe", "jpeg", "jfif"; "webp"; "gif"; "bmp"; "tif", "tiff".
StillFormat still_format_for(std::string_view lower_extension);

// JPEG at quality 90 of the image composited over white, lossy WebP at 80
// with its alpha, else the format's encoder with its defaults; PNG and TIFF
// keep the image's own layout and depth, the others take 8-bit RGBA. Fails with the
// encoder's text, or for `none` with "The image format \"<ext>\" is not supported".
std::expected<std::vector<std::uint8_t>, std::string> encode_still(
    const DecodedImage& image, StillFormat format, std::string_view lower_extension);

}
