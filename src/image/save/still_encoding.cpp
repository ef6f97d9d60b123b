#include "image/save/still_encoding.h"

#include "pixels/still_encoders.h"
#include "image/image_encode.h"
#include "image/image_files.h"

#include <fmt/format.h>

namespace orvane::image::save {

std::expected<std::vector<std::uint8_t>, std::string> encode_still(
    const decode::DecodedImage& image, pixels::ImageFormat format, std::string_view ext)
{
    switch (format) {
    case pixels::ImageFormat::png:
        return encode_png_image(image);
    case pixels::ImageFormat::jpeg:
        // JPEG has no alpha: transparent parts become white, not black.
        return pixels::encode_jpeg(opaque_over_white(decode::to_rgba8(image)), 90);
    case pixels::ImageFormat::webp:
        return pixels::encode_webp(decode::to_rgba8(image), 80.0f);
    case pixels::ImageFormat::gif:
        return pixels::encode_gif(decode::to_rgba8(image));
    case pixels::ImageFormat::bmp:
        return pixels::encode_bmp(decode::to_rgba8(image));
    case pixels::ImageFormat::tiff:
        return encode_tiff_image(image);
    default:
        break;
    }
    return std::unexpected(fmt::format("The image format \"{}\" is not supported", ext));
}

}
