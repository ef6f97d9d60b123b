#include "image/save/still_encoding.h"

#include "capture/capture_file.h"
#include "image/image_encode.h"
#include "image/image_files.h"

#include <fmt/format.h>

namespace orvane::image::save {

StillFormat still_format_for(std::string_view ext)
{
    if (ext == "png")
        return StillFormat::png;
    if (ext == "jpg" || ext == "jpe" || ext == "jpeg" || ext == "jfif")
        return StillFormat::jpeg;
    if (ext == "webp")
        return StillFormat::webp;
    if (ext == "gif")
        return StillFormat::gif;
    if (ext == "bmp")
        return StillFormat::bmp;
    if (ext == "tif" || ext == "tiff")
        return StillFormat::tiff;
    return StillFormat::none;
}

std::expected<std::vector<std::uint8_t>, std::string> encode_still(
    const DecodedImage& image, StillFormat format, std::string_view ext)
{
    switch (format) {
    case StillFormat::png:
        return encode_png_image(image);
    case StillFormat::jpeg:
        // JPEG has no alpha: transparent parts become white, not black.
        return capture::encode_jpeg(opaque_over_white(to_rgba8(image)), 90);
    case StillFormat::webp:
        return capture::encode_webp(to_rgba8(image), 80.0f);
    case StillFormat::gif:
        return capture::encode_gif(to_rgba8(image));
    case StillFormat::bmp:
        return capture::encode_bmp(to_rgba8(image));
    case StillFormat::tiff:
        return encode_tiff_image(image);
    case StillFormat::none:
        break;
    }
    return std::unexpected(fmt::format("The image format \"{}\" is not supported", ext));
}

}
