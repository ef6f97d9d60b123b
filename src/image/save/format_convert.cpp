#include "image/save/format_convert.h"

#include "base/text_helpers.h"
#include "decode/face.h"
#include "image/save/file_writes.h"
#include "image/save/still_encoding.h"
#include "library/face.h"

namespace orvane::image::save {

namespace {

    std::string_view pick(const ConvertServices& services, std::string_view japanese, std::string_view english)
    {
        return services.language ? services.language->pick(japanese, english) : english;
    }

    // What a conversion holds per pixel at its peak: the decode, its RGBA
    // copy, the encoder's own copy (WebP's ARGB and YUV planes, or the
    // picture over white for JPEG) and the encoded bytes.
    constexpr std::uint64_t converted_bytes_per_pixel = 16;

}

std::expected<std::string, std::string> convert_image_format(
    const ConvertServices& services, const std::filesystem::path& source, std::string_view format)
{
    auto hold = decode::reserve_for_picture(source, converted_bytes_per_pixel, services.language);
    if (!hold)
        return std::unexpected(hold.error());
    auto decoded = decode::decode_image_any(source);
    if (!decoded)
        return std::unexpected(std::string(pick(services, "画像の読み込みに失敗: ", "Failed to load the image: ")) + decoded.error());
    std::string lower = base::ascii_lower(format);
    std::string extension;
    if (lower == "png")
        extension = "png";
    else if (lower == "jpg" || lower == "jpeg")
        extension = "jpg";
    else if (lower == "webp")
        extension = "webp";
    else
        return std::unexpected(std::string(pick(services, "未対応の形式: ", "Unsupported format: ")) + lower);

    auto encoded = encode_still(*decoded, pixels::still_format_for(extension), extension);
    if (!encoded)
        return std::unexpected(std::string(pick(services, "変換に失敗: ", "Conversion failed: ")) + encoded.error());
    // The picture and its share of the budget go before the new file is
    // announced: its thumbnail and its index entry decode it again.
    decoded = std::unexpected(std::string());
    hold->reset();
    std::string stem = settings::path_stem(source);
    if (stem.empty())
        stem = "image";
    auto written = write_new_file(source.parent_path(), numbered_names(stem, extension, true, std::nullopt),
        { reinterpret_cast<const char*>(encoded->data()), encoded->size() });
    if (!written)
        return std::unexpected(std::string(pick(services, "変換に失敗: ", "Conversion failed: ")) + written.error());
    return announce_new_file({ services.refresh_thumbnail, services.add_to_library }, *written);
}

}
