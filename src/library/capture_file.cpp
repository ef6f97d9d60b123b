#include "library/capture_file.h"

#include "base/atomic_file.h"

#include <fmt/format.h>

namespace orvane::library {

ImageFormat format_for_extension(std::string_view extension)
{
    ImageFormat format = pixels::still_format_for(extension);
    return format == ImageFormat::none ? ImageFormat::jpeg : format;
}

std::expected<EncodedImage, std::string> encode_capture(const RgbaImage& image, ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
        return pixels::encode_png(image);
    case ImageFormat::bmp:
        return pixels::encode_bmp(image);
    case ImageFormat::gif:
        return pixels::encode_gif(image);
    case ImageFormat::tiff:
        return pixels::encode_tiff(image);
    case ImageFormat::webp:
        return pixels::encode_webp(image, 80.0f);
    default:
        break;
    }
    return pixels::encode_jpeg(image, 90);
}

std::expected<void, std::string> write_capture_file(
    const RgbaImage& image, const std::filesystem::path& path, std::string_view extension)
{
    auto encoded = encode_capture(image, format_for_extension(extension));
    if (!encoded)
        return std::unexpected(encoded.error());
    auto written = base::write_file_replacing(
        path, std::string_view(reinterpret_cast<const char*>(encoded->data()), encoded->size()));
    if (!written)
        return std::unexpected(fmt::format("write {}: {}", path.string(), written.error()));
    return {};
}

}
