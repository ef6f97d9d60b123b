#pragma once

// One fuzz input through the image decoders as a file in the save folder
// reaches them: the signature dispatch, each format's header and body, the
// header read from a file's first part, the reduced JPEG decode and the RGBA
// copy, with the properties that must hold for any bytes. Shared by the
// libFuzzer target and by the test that replays tests/fixtures/image_fuzz/,
// where the seeds and every input that ever failed are kept.
//
// Pictures a header declares between 4 million pixels and the limit are not
// decoded: they are a real picture's size, would only cost the run its
// speed, and run the same code as small ones. Above the limit they are, so
// that a decoder that allocates before it checks fails the run (libFuzzer's
// -malloc_limit_mb).

#include "decode/decoded_image.h"
#include "decode/formats.h"
#include "decode/image_decode.h"
#include "pixels/pixel_limit.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

namespace orvane::fuzz {

inline void require_image(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "fuzz property failed: %s\n", what);
        std::abort();
    }
}

inline void check_decoded(const decode::DecodedImage& decoded)
{
    require_image(decoded.width > 0 && decoded.height > 0, "a decoded image has pixels");
    require_image(pixels::check_pixel_limit(decoded.width, decoded.height).has_value(), "within the pixel limit");
    require_image(decoded.bytes.size()
            == std::size_t(decoded.width) * decoded.height * decode::bytes_per_pixel(decoded.layout),
        "the raster holds exactly its pixels");
    require_image(decoded.bytes.size() <= decode::k_image_allowance_bytes, "within the allowance");
}

// A scratch file of this process, named like a capture so that the JPEG
// fast paths run too.
inline const std::filesystem::path& scratch_image_file()
{
    static const std::filesystem::path path = [] {
        auto folder = std::filesystem::temp_directory_path() / ("orvane-image-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        return folder / "input.jpg";
    }();
    return path;
}

// The format the bytes' signature shows; TGA, which has none and is found
// by its extension alone, for the rest.
inline decode::formats::Format format_by_content(std::span<const std::uint8_t> bytes)
{
    const auto format = decode::formats::format_by_signature(bytes);
    return format == decode::formats::Format::none ? decode::formats::Format::tga : format;
}

inline std::expected<decode::DecodedImage, std::string> decode_by_content(std::span<const std::uint8_t> bytes)
{
    auto decoded = decode::formats::decode(format_by_content(bytes), bytes);
    if (!decoded)
        return std::unexpected(decoded.error());
    return decode::apply_orientation(std::move(decoded->image), decoded->orientation);
}

inline void check_image_input(std::span<const std::uint8_t> bytes)
{
    const auto format = format_by_content(bytes);
    auto header = decode::formats::read_header(format, bytes);
    if (header)
        (void)decode::formats::header_complete_in(format, bytes);
    const std::uint64_t declared = header ? std::uint64_t(header->stored.width) * header->stored.height : 0;
    const bool decode = declared <= (std::uint64_t(1) << 22) || declared > pixels::k_max_image_pixels;

    if (decode) {
        // The dispatch itself, then the format's decoder (TGA's included).
        if (auto dispatched = decode::decode_image_bytes(bytes))
            check_decoded(*dispatched);
        auto decoded = decode_by_content(bytes);
        if (decoded) {
            check_decoded(*decoded);
            require_image(declared <= pixels::k_max_image_pixels, "an image over the limit is refused");
            if (header) {
                const auto shown = decode::displayed_size(header->stored, header->orientation);
                require_image(shown == pixels::ImageSize { decoded->width, decoded->height },
                    "the header's size is the decoded picture's");
            }
            auto rgba = decode::as_rgba8(std::move(decoded));
            require_image(
                !rgba || rgba->pixels.size() == std::size_t(rgba->width) * rgba->height * 4, "an RGBA copy is whole");
        }
    }

    const auto& path = scratch_image_file();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    // A file's first part must give the size the whole file gives (where
    // the file, named as a JPEG, is read as the same format).
    auto size = decode::image_dimensions(path);
    if (size && header && decode::formats::format_by_signature(bytes) == format)
        require_image(*size == decode::displayed_size(header->stored, header->orientation),
            "the size from a file's first part is the whole file's");
    if (decode) {
        if (auto reduced = decode::decode_jpeg_scaled(path, 64))
            check_decoded(*reduced);
        if (auto thumbnail = decode::decode_image_by_extension(path, 64))
            check_decoded(*thumbnail);
    }
}

}
