#include "pixels/image_formats.h"

#include <algorithm>
#include <cstddef>
#include <string>

namespace orvane::pixels {

namespace {

    struct FormatRow {
        std::string_view extension;
        ImageFormat format;
        std::string_view media_type; // empty: pages are not handed the format as it is
    };

    // A format's first row gives the extension of the files made in it.
    constexpr FormatRow format_rows[] = {
        { "png", ImageFormat::png, "image/png" },
        { "jpg", ImageFormat::jpeg, "image/jpeg" },
        { "jpeg", ImageFormat::jpeg, "image/jpeg" },
        { "jpe", ImageFormat::jpeg, "image/jpeg" },
        { "jfif", ImageFormat::jpeg, "image/jpeg" },
        { "gif", ImageFormat::gif, "image/gif" },
        { "bmp", ImageFormat::bmp, "image/bmp" },
        { "tiff", ImageFormat::tiff, "image/tiff" },
        { "tif", ImageFormat::tiff, "image/tiff" },
        { "webp", ImageFormat::webp, "image/webp" },
        { "avif", ImageFormat::avif, "image/avif" },
        { "jxl", ImageFormat::jxl, "" },
        { "exr", ImageFormat::exr, "" },
        { "ff", ImageFormat::farbfeld, "" },
        { "pbm", ImageFormat::pnm, "" },
        { "pgm", ImageFormat::pnm, "" },
        { "ppm", ImageFormat::pnm, "" },
        { "pnm", ImageFormat::pnm, "" },
        { "pam", ImageFormat::pnm, "" },
        { "tga", ImageFormat::tga, "" },
        { "hdr", ImageFormat::hdr, "" },
        { "ico", ImageFormat::ico, "" },
        { "cur", ImageFormat::ico, "" },
    };

    const FormatRow* first_row(ImageFormat format)
    {
        auto row = std::find_if(std::begin(format_rows), std::end(format_rows),
            [format](const FormatRow& r) { return r.format == format; });
        return row == std::end(format_rows) ? nullptr : row;
    }

}

ImageFormat format_for_extension(std::string_view extension)
{
    std::string lower(extension);
    std::transform(lower.begin(), lower.end(), lower.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : char(c); });
    for (const FormatRow& row : format_rows)
        if (row.extension == lower)
            return row.format;
    return ImageFormat::none;
}

bool has_still_encoder(ImageFormat format)
{
    switch (format) {
    case ImageFormat::png:
    case ImageFormat::jpeg:
    case ImageFormat::gif:
    case ImageFormat::bmp:
    case ImageFormat::tiff:
    case ImageFormat::webp:
        return true;
    default:
        return false;
    }
}

ImageFormat still_format_for(std::string_view extension)
{
    ImageFormat format = format_for_extension(extension);
    return has_still_encoder(format) ? format : ImageFormat::none;
}

std::string_view file_extension(ImageFormat format)
{
    const FormatRow* row = first_row(format);
    return row ? row->extension : std::string_view();
}

std::optional<std::string_view> media_type(ImageFormat format)
{
    const FormatRow* row = first_row(format);
    if (!row || row->media_type.empty())
        return std::nullopt;
    return row->media_type;
}

}
