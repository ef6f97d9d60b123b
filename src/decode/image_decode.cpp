#include "decode/image_decode.h"

#include "decode/formats.h"

#include "base/text_helpers.h"
#include "platform/os_error.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::decode {

namespace formats {

    Format format_by_signature(Bytes b)
    {
        auto starts = [&](std::string_view magic, std::size_t at = 0) {
            return b.size() >= at + magic.size() && std::memcmp(b.data() + at, magic.data(), magic.size()) == 0;
        };
        using namespace std::string_view_literals;
        if (starts("\x89PNG\r\n\x1a\n"sv))
            return Format::png;
        if (starts("\xff\xd8\xff"sv))
            return Format::jpeg;
        if (starts("GIF87a"sv) || starts("GIF89a"sv))
            return Format::gif;
        if (starts("BM"sv))
            return Format::bmp;
        if (starts("II*\0"sv) || starts("MM\0*"sv))
            return Format::tiff;
        if (starts("RIFF"sv) && starts("WEBP"sv, 8))
            return Format::webp;
        if (starts("ftyp"sv, 4) && (starts("avif"sv, 8) || starts("avis"sv, 8)))
            return Format::avif;
        if (starts("\xff\x0a"sv) || starts("\0\0\0\x0cJXL \r\n\x87\n"sv))
            return Format::jxl;
        if (starts("\x76\x2f\x31\x01"sv))
            return Format::exr;
        if (starts("farbfeld"sv))
            return Format::farbfeld;
        if (starts("#?RADIANCE"sv) || starts("#?RGBE"sv))
            return Format::hdr;
        if (b.size() >= 6 && (starts("\0\0\1\0"sv) || starts("\0\0\2\0"sv)) && (b[4] | b[5]) != 0)
            return Format::ico;
        if (b.size() >= 3 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7'
            && (b[2] == ' ' || b[2] == '\n' || b[2] == '\r' || b[2] == '\t'))
            return Format::pnm;
        return Format::none;
    }

    namespace {

        struct Codec {
            Format format;
            std::expected<Header, std::string> (*header)(Bytes);
            std::expected<Decoded, std::string> (*decode)(Bytes);
        };

        constexpr Codec codecs[] = {
            { Format::png, png_header, png_decode },
            { Format::jpeg, jpeg_header, jpeg_decode },
            { Format::gif, gif_header, gif_decode },
            { Format::bmp, bmp_header, bmp_decode },
            { Format::tiff, tiff_header, tiff_decode },
            { Format::webp, webp_header, webp_decode },
            { Format::avif, avif_header, avif_decode },
            { Format::jxl, jxl_header, jxl_decode },
            { Format::exr, exr_header, exr_decode },
            { Format::pnm, pnm_header, pnm_decode },
            { Format::farbfeld, farbfeld_header, farbfeld_decode },
            { Format::tga, tga_header, tga_decode },
            { Format::hdr, hdr_header, hdr_decode },
            { Format::ico, ico_header, ico_decode },
        };

        const Codec* codec_for(Format format)
        {
            for (const Codec& codec : codecs)
                if (codec.format == format)
                    return &codec;
            return nullptr;
        }

    }

    std::expected<Header, std::string> read_header(Format format, Bytes bytes)
    {
        const Codec* codec = codec_for(format);
        if (!codec)
            return std::unexpected(std::string(k_format_unknown_text));
        return codec->header(bytes);
    }

    std::expected<Decoded, std::string> decode(Format format, Bytes bytes)
    {
        const Codec* codec = codec_for(format);
        if (!codec)
            return std::unexpected(std::string(k_format_unknown_text));
        return codec->decode(bytes);
    }

    bool header_complete_in(Format format, Bytes prefix)
    {
        switch (format) {
        case Format::png:
            return png_orientation_within(prefix);
        case Format::webp: {
            constexpr std::uint8_t exif_flag = 0x08;
            const bool extended = prefix.size() > 20 && std::memcmp(prefix.data() + 12, "VP8X", 4) == 0;
            return !extended || (prefix[20] & exif_flag) == 0;
        }
        case Format::jxl:
            return false;
        default:
            return true;
        }
    }

}

namespace {

    // What a header read takes first: the size and orientation of most
    // files lie well within it, so a listing reads no file whole. A PNG's
    // orientation may follow its image data: the same amount from the
    // file's end holds the last image data chunk and what follows it.
    constexpr std::size_t header_prefix_bytes = 16 * 1024;
    constexpr std::size_t trailer_bytes = 16 * 1024;

    struct FileBytes {
        std::vector<std::uint8_t> bytes;
        bool whole = true; // false: `bytes` is the file's first part
    };

    enum class Reach {
        none,
        whole, // the whole file, refused when it is larger than the allowance
        header, // the whole file or its first header_prefix_bytes, whichever is less
    };

    // The file's bytes as `reach` says. Errors are the system's text, or
    // "Memory limit exceeded" before reading.
    std::expected<FileBytes, std::string> read_file(const std::filesystem::path& path, Reach reach = Reach::whole)
    {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(platform::os_message(errno));
        struct stat info {};
        FileBytes file;
        std::string error;
        if (::fstat(fd, &info) != 0) {
            error = platform::os_message(errno);
        } else if (S_ISDIR(info.st_mode)) {
            error = platform::os_message(EISDIR);
        } else if (reach == Reach::whole && std::uint64_t(info.st_size) > k_image_allowance_bytes) {
            error = k_memory_limit_text;
        } else {
            std::uint64_t length = std::uint64_t(info.st_size);
            if (reach == Reach::header && length > header_prefix_bytes) {
                length = header_prefix_bytes;
                file.whole = false;
            }
            file.bytes.resize(std::size_t(length));
            std::size_t at = 0;
            while (at < file.bytes.size()) {
                const ssize_t n = ::read(fd, file.bytes.data() + at, file.bytes.size() - at);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    error = platform::os_message(errno);
                    break;
                }
                if (n == 0)
                    break;
                at += std::size_t(n);
            }
            file.bytes.resize(at);
        }
        ::close(fd);
        if (!error.empty())
            return std::unexpected(error);
        return file;
    }

    // The file's last `count` bytes (all of a shorter file); empty when it
    // cannot be read.
    std::vector<std::uint8_t> read_tail(const std::filesystem::path& path, std::size_t count)
    {
        std::vector<std::uint8_t> tail;
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return tail;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && info.st_size > 0) {
            const std::uint64_t size = std::uint64_t(info.st_size);
            const std::size_t length = std::size_t(std::min<std::uint64_t>(size, count));
            tail.resize(length);
            std::size_t at = 0;
            while (at < length) {
                const ssize_t n = ::pread(fd, tail.data() + at, length - at, off_t(size - length + at));
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                at += std::size_t(n);
            }
            tail.resize(at);
        }
        ::close(fd);
        return tail;
    }

    formats::Format format_of(std::span<const std::uint8_t> bytes, const std::filesystem::path& path)
    {
        if (lowercase_extension(path) == "jxl")
            return formats::Format::jxl;
        const formats::Format by_signature = formats::format_by_signature(bytes);
        return by_signature != formats::Format::none ? by_signature
                                                     : pixels::format_for_extension(lowercase_extension(path));
    }

    std::expected<DecodedImage, std::string> finish(std::expected<formats::Decoded, std::string> decoded)
    {
        if (!decoded)
            return std::unexpected(decoded.error());
        return apply_orientation(std::move(decoded->image), decoded->orientation);
    }

}

std::string lowercase_extension(const std::filesystem::path& path)
{
    const std::string name = path.filename().string();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || name == "..")
        return {};
    std::string extension = name.substr(dot + 1);
    if (!base::is_valid_utf8(extension))
        return {};
    return base::ascii_lower(extension);
}

namespace {

    bool takes_jpeg_fast_path(const std::filesystem::path& path)
    {
        const std::string extension = lowercase_extension(path);
        return extension == "jpg" || extension == "jpeg" || extension == "jfif";
    }

    struct FileAndFormat {
        FileBytes file;
        formats::Format format = formats::Format::none;
    };

    std::expected<FileAndFormat, std::string> read_identified(
        const std::filesystem::path& path, Reach reach = Reach::whole)
    {
        auto file = read_file(path, reach);
        if (!file)
            return std::unexpected(file.error());
        const formats::Format format = format_of(file->bytes, path);
        if (format == formats::Format::none)
            return std::unexpected(std::string(k_format_unknown_text));
        return FileAndFormat { std::move(*file), format };
    }

}

std::expected<DecodedImage, std::string> decode_image_any(const std::filesystem::path& path)
{
    auto file = read_identified(path);
    if (!file)
        return std::unexpected(file.error());
    return finish(formats::decode(file->format, file->file.bytes));
}

std::expected<DecodedImage, std::string> decode_image_by_extension(
    const std::filesystem::path& path, std::uint32_t size)
{
    if (takes_jpeg_fast_path(path)) {
        if (auto reduced = decode_jpeg_scaled(path, size))
            return std::move(*reduced);
    }
    return decode_image_any(path);
}

ImageSize fitted_size(ImageSize size, std::uint32_t max)
{
    if (size.width == 0 || size.height == 0)
        return size;
    const double r = std::min(double(max) / size.width, double(max) / size.height);
    auto side = [r](std::uint32_t v) { return std::max<std::uint32_t>(1, std::uint32_t(std::llround(v * r))); };
    return { side(size.width), side(size.height) };
}

namespace {

    // A size beyond the per-file limits reserves nothing: the decoder
    // refuses it in the limits' own words, before it takes any memory.
    std::expected<base::PixelReservation, std::string> reserve_whole(
        ImageSize size, std::uint64_t bytes_per_pixel, const base::UiLanguageFlag* language)
    {
        if (!check_allowance(size.width, size.height, 1))
            return base::PixelReservation {};
        return base::reserve_picture(size.width, size.height, bytes_per_pixel, language);
    }

    // The held result of a decode in stored order.
    std::expected<HeldImage, std::string> held(
        std::expected<formats::Decoded, std::string> decoded, base::PixelReservation hold)
    {
        auto image = finish(std::move(decoded));
        if (!image)
            return std::unexpected(image.error());
        return HeldImage { std::move(*image), std::move(hold) };
    }

}

std::expected<HeldImage, std::string> decode_image_reduced(
    const std::filesystem::path& path, std::uint32_t size, const base::UiLanguageFlag* language)
{
    if (takes_jpeg_fast_path(path)) {
        base::PixelReservation coefficients;
        auto gate = [&coefficients](std::uint64_t bytes) {
            auto taken = base::pixel_budget().reserve(bytes, base::k_picture_wait);
            if (taken)
                coefficients = std::move(*taken);
            return taken.has_value();
        };
        if (auto reduced = decode_jpeg_scaled(path, size, gate))
            return HeldImage { std::move(*reduced), {} };
    }
    auto file = read_identified(path);
    if (!file)
        return std::unexpected(file.error());
    const auto& bytes = file->file.bytes;
    auto header = formats::read_header(file->format, bytes);
    if (!header)
        return held(formats::decode(file->format, bytes), {});
    const ImageSize shown = displayed_size(header->stored, header->orientation);
    const ImageSize fitted = fitted_size(shown, size);
    const bool reduces = shown.width > size || shown.height > size;
    const ImageSize target = swaps_sides(header->orientation) ? ImageSize { fitted.height, fitted.width } : fitted;
    if (reduces && file->format == formats::Format::png && formats::png_rows_stream(bytes))
        return held(formats::png_decode_reduced(bytes, target), {});
    if (reduces && file->format == formats::Format::tiff && formats::tiff_rows_stream(bytes))
        return held(formats::tiff_decode_reduced(bytes, target), {});
    if (reduces && file->format == formats::Format::webp) {
        if (auto per_pixel = formats::webp_reduced_bytes_per_pixel(bytes)) {
            auto hold = reserve_whole(header->stored, *per_pixel, language);
            if (!hold)
                return std::unexpected(hold.error());
            return held(formats::webp_decode_reduced(bytes, target), std::move(*hold));
        }
    }
    auto hold = reserve_whole(header->stored, k_whole_decode_bytes_per_pixel, language);
    if (!hold)
        return std::unexpected(hold.error());
    return held(formats::decode(file->format, bytes), std::move(*hold));
}

std::expected<base::PixelReservation, std::string> reserve_for_picture(
    const std::filesystem::path& path, std::uint64_t bytes_per_pixel, const base::UiLanguageFlag* language)
{
    auto size = image_dimensions(path);
    if (!size)
        return base::PixelReservation {};
    return reserve_whole(*size, bytes_per_pixel, language);
}

std::expected<base::PixelReservation, std::string> reserve_for_picture_at_once(
    const std::filesystem::path& path, std::uint64_t bytes_per_pixel, const base::UiLanguageFlag* language)
{
    auto size = image_dimensions(path);
    if (!size || !check_allowance(size->width, size->height, 1))
        return base::PixelReservation {};
    return base::reserve_picture_at_once(size->width, size->height, bytes_per_pixel, language);
}

std::expected<ImageSize, std::string> image_dimensions(const std::filesystem::path& path)
{
    if (takes_jpeg_fast_path(path)) {
        if (auto size = read_jpeg_size(path))
            return *size;
    }
    // The file's first part answers for most files; the whole file is read
    // when that part does not hold the header or may not hold all of it.
    auto file = read_identified(path, Reach::header);
    if (file && !file->file.whole) {
        auto header = formats::read_header(file->format, file->file.bytes);
        if (header && formats::header_complete_in(file->format, file->file.bytes))
            return displayed_size(header->stored, header->orientation);
        if (header && file->format == formats::Format::png) {
            if (auto turned = formats::png_trailer_orientation(read_tail(path, trailer_bytes)))
                return displayed_size(header->stored, *turned);
        }
        file = read_identified(path);
    }
    if (!file)
        return std::unexpected(file.error());
    auto header = formats::read_header(file->format, file->file.bytes);
    if (!header)
        return std::unexpected(header.error());
    return displayed_size(header->stored, header->orientation);
}

namespace {

    // The format of bytes in memory, by their content.
    std::expected<formats::Format, std::string> format_of_bytes(std::span<const std::uint8_t> bytes)
    {
        if (bytes.size() > k_image_allowance_bytes)
            return std::unexpected(std::string(k_memory_limit_text));
        const formats::Format format = formats::format_by_signature(bytes);
        if (format == formats::Format::none)
            return std::unexpected(std::string(k_format_unknown_text));
        return format;
    }

}

std::expected<DecodedImage, std::string> decode_image_bytes(std::span<const std::uint8_t> bytes)
{
    auto format = format_of_bytes(bytes);
    if (!format)
        return std::unexpected(format.error());
    return finish(formats::decode(*format, bytes));
}

std::expected<ImageSize, std::string> image_bytes_dimensions(std::span<const std::uint8_t> bytes)
{
    auto format = format_of_bytes(bytes);
    if (!format)
        return std::unexpected(format.error());
    auto header = formats::read_header(*format, bytes);
    if (!header)
        return std::unexpected(header.error());
    return displayed_size(header->stored, header->orientation);
}

std::expected<RgbaImage, std::string> as_rgba8(std::expected<DecodedImage, std::string> decoded)
{
    if (!decoded)
        return std::unexpected(decoded.error());
    const std::size_t channels = channel_count(decoded->layout);
    RgbaImage image;
    if (decoded->layout == PixelLayout::rgba8
        && decoded->bytes.size() == std::size_t(decoded->width) * decoded->height * 4) {
        // The pixels move: a large image is not held twice.
        image.width = decoded->width;
        image.height = decoded->height;
        image.pixels = std::move(decoded->bytes);
    } else {
        // The 8-bit RGBA copy is a second image, held to the same allowance.
        if (auto fits = check_allowance(decoded->width, decoded->height, 4); !fits)
            return std::unexpected(fits.error());
        image = to_rgba8(*decoded);
    }
    image.source_alpha = channels == 2 || channels == 4 ? pixels::SourceAlpha::present : pixels::SourceAlpha::none;
    return image;
}

}
