#pragma once

// Pictures a test reads back from a file or from bytes, through the
// program's own image decoders, and the decoder bomb: a real PNG of
// 40,000 × 40,000 pixels in about 200 KB.

#include "image/face.h"

#include <zlib.h>

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::testing {

inline std::expected<pixels::RgbaImage, std::string> decode_picture(const std::filesystem::path& path)
{
    return image::as_rgba8(image::decode_image_any(path));
}

inline std::expected<pixels::RgbaImage, std::string> decode_picture_bytes(std::span<const std::uint8_t> bytes)
{
    return image::as_rgba8(image::decode_image_bytes(bytes));
}

inline std::expected<pixels::RgbaImage, std::string> decode_picture_bytes(std::string_view bytes)
{
    return decode_picture_bytes({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
}

// The size as displayed; none when the header cannot be read.
inline std::optional<pixels::ImageSize> picture_size(const std::filesystem::path& path)
{
    auto size = image::image_dimensions(path);
    return size ? std::optional(*size) : std::nullopt;
}

// A valid PNG of 40,000 × 40,000 one-bit grey pixels, all black: 1.6
// billion pixels that compress a thousandfold, so a decoder that allocates
// before it checks the header's size asks for gigabytes. Made once per
// process (about a second of compression).
inline const std::string& bomb_png()
{
    static const std::string png = [] {
        constexpr std::uint32_t side = 40'000;
        auto be32 = [](std::string& out, std::uint32_t v) {
            for (int shift = 24; shift >= 0; shift -= 8)
                out.push_back(char(v >> shift));
        };
        auto chunk = [&](std::string& out, const char* type, const std::string& data) {
            be32(out, std::uint32_t(data.size()));
            std::string body = std::string(type, 4) + data;
            out += body;
            be32(
                out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
        };
        std::string header;
        be32(header, side);
        be32(header, side);
        header += std::string("\x01\x00\x00\x00\x00", 5); // depth 1, grey, deflate, no filter, no interlace
        // Each row is its filter byte and side / 8 bytes, all zero.
        const std::vector<Bytef> rows(std::size_t(1 + side / 8) * 100, 0);
        z_stream z {};
        deflateInit(&z, Z_DEFAULT_COMPRESSION);
        std::string idat;
        std::vector<Bytef> out(1 << 16);
        for (std::uint32_t row = 0; row < side; row += 100) {
            z.next_in = const_cast<Bytef*>(rows.data());
            z.avail_in = uInt(rows.size());
            const int flush = row + 100 >= side ? Z_FINISH : Z_NO_FLUSH;
            do {
                z.next_out = out.data();
                z.avail_out = uInt(out.size());
                deflate(&z, flush);
                idat.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
            } while (z.avail_out == 0);
        }
        deflateEnd(&z);
        std::string png("\x89PNG\r\n\x1a\n", 8);
        chunk(png, "IHDR", header);
        chunk(png, "IDAT", idat);
        chunk(png, "IEND", "");
        return png;
    }();
    return png;
}

inline std::span<const std::uint8_t> bomb_png_bytes()
{
    return { reinterpret_cast<const std::uint8_t*>(bomb_png().data()), bomb_png().size() };
}

inline constexpr std::uint32_t bomb_side = 40'000;

}
