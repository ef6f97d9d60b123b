#pragma once

// The one table from file extensions to image formats: what the decoders
// read, what the still encoders write, the name a new file gets and the media
// type a page is handed. Pure; any thread.

#include <optional>
#include <string_view>

namespace orvane::pixels {

enum class ImageFormat {
    none,
    png,
    jpeg,
    gif,
    bmp,
    tiff,
    webp,
    avif,
    jxl,
    exr,
    pnm,
    farbfeld,
    tga,
    hdr,
    ico,
};

// The format an extension (without the dot, any case) names; none for an
// extension no row holds.
ImageFormat format_for_extension(std::string_view extension);

// The format's still encoder exists: PNG, JPEG, WebP, GIF, BMP and TIFF.
bool has_still_encoder(ImageFormat format);

// The format an extension names when it has a still encoder, else none.
ImageFormat still_format_for(std::string_view extension);

// The extension new files of the format get ("png", "jpg", "tiff", …); empty
// for none.
std::string_view file_extension(ImageFormat format);

// "image/png" and the like for the formats a browser shows; none otherwise.
std::optional<std::string_view> media_type(ImageFormat format);

}
