#include "image/save/still_encoding.h"

#include "capture/capture_file.h"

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
    const RgbaImage& image, StillFormat format, std::string_view ext)
{
    switch (format) {
    case StillFormat::png:
        return capture::encode_png(image);
    case StillFormat::jpeg: {
        // JPEG has no alpha: transparent parts become white, not black.
        RgbImage flat = flatten_rgba_to_rgb(image);
        RgbaImage opaque = RgbaImage::blank(flat.width, flat.height);
        for (std::size_t i = 0, n = std::size_t(flat.width) * flat.height; i < n && i * 3 + 2 < flat.pixels.size(); ++i) {
            opaque.pixels[i * 4] = flat.pixels[i * 3];
            opaque.pixels[i * 4 + 1] = flat.pixels[i * 3 + 1];
            opaque.pixels[i * 4 + 2] = flat.pixels[i * 3 + 2];
            opaque.pixels[i * 4 + 3] = 255;
        }
        return capture::encode_jpeg(opaque, 90);
    }
    case StillFormat::webp:
        return capture::encode_webp(image, 80.0f);
    case StillFormat::gif:
        return capture::encode_gif(image);
    case StillFormat::bmp:
        return capture::encode_bmp(image);
    case StillFormat::tiff:
        return capture::encode_tiff(image);
    case StillFormat::none:
        break;
    }
    return std::unexpected(fmt::format("The image format \"{}\" is not supported", ext));
}

}
