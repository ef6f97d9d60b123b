#pragma once

// Pictures a test reads back from a file or from bytes, through the
// program's own image decoders, the decoder bomb (a real PNG of 40,000 ×
// 40,000 pixels in about 200 KB) and large flat pictures, written row by row.

#include "decode/face.h"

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
    return decode::as_rgba8(decode::decode_image_any(path));
}

inline std::expected<pixels::RgbaImage, std::string> decode_picture_bytes(std::span<const std::uint8_t> bytes)
{
    return decode::as_rgba8(decode::decode_image_bytes(bytes));
}

inline std::expected<pixels::RgbaImage, std::string> decode_picture_bytes(std::string_view bytes)
{
    return decode_picture_bytes({ reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size() });
}

// The size as displayed; none when the header cannot be read.
inline std::optional<pixels::ImageSize> picture_size(const std::filesystem::path& path)
{
    auto size = decode::image_dimensions(path);
    return size ? std::optional(*size) : std::nullopt;
}

// A valid PNG of 40,000 × 40,000 one-bit grey pixels, all black: 1.6
// billion pixels that compress a thousandfold, so a decoder that allocates
// before it checks the header's size asks for gigabytes. Made once per
// process (about a second of compression).
inline void put_png_be32(std::string& out, std::uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(char(value >> shift));
}

inline void put_png_chunk(std::string& out, const char* type, const std::string& data)
{
    put_png_be32(out, std::uint32_t(data.size()));
    std::string body = std::string(type, 4) + data;
    out += body;
    put_png_be32(out, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A PNG of width × height whose header says `depth_and_type` (five bytes:
// depth, colour type, compression, filter, interlace) and whose image data
// is `rows` row-sized pieces of filtered data, each made by `row(y)` and
// deflated as it comes, so that no picture is ever held.
template <typename RowMaker>
std::string streamed_png(
    std::uint32_t width, std::uint32_t height, std::string_view depth_and_type, std::uint32_t rows, RowMaker row)
{
    std::string header;
    put_png_be32(header, width);
    put_png_be32(header, height);
    header += depth_and_type;
    z_stream z {};
    deflateInit(&z, Z_DEFAULT_COMPRESSION);
    std::string idat;
    std::vector<Bytef> out(1 << 16);
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::vector<Bytef> piece = row(y);
        z.next_in = const_cast<Bytef*>(piece.data());
        z.avail_in = uInt(piece.size());
        const int flush = y + 1 == rows ? Z_FINISH : Z_NO_FLUSH;
        do {
            z.next_out = out.data();
            z.avail_out = uInt(out.size());
            deflate(&z, flush);
            idat.append(reinterpret_cast<const char*>(out.data()), out.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    put_png_chunk(png, "IHDR", header);
    put_png_chunk(png, "IDAT", idat);
    put_png_chunk(png, "IEND", "");
    return png;
}

// A valid PNG of 40,000 × 40,000 one-bit grey pixels, all black: 1.6
// billion pixels that compress a thousandfold, so a decoder that allocates
// before it checks the header's size asks for gigabytes. Made once per
// process (about a second of compression).
inline const std::string& bomb_png()
{
    static const std::string png = [] {
        constexpr std::uint32_t side = 40'000;
        // Each row is its filter byte and side / 8 bytes, all zero, a
        // hundred rows a piece.
        return streamed_png(side, side, std::string_view("\x01\x00\x00\x00\x00", 5), side / 100,
            [](std::uint32_t) { return std::vector<Bytef>(std::size_t(1 + side / 8) * 100, 0); });
    }();
    return png;
}

// A valid 8-bit RGB PNG of width × height in one colour: every row after
// the first is filtered against the one above, so even 11500 × 11500 (397
// MB of pixels) deflates to about 400 KB.
inline std::string flat_png(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green,
    std::uint8_t blue)
{
    return streamed_png(width, height, std::string_view("\x08\x02\x00\x00\x00", 5), height,
        [&](std::uint32_t y) {
            std::vector<Bytef> row(1 + std::size_t(width) * 3, 0);
            row[0] = 2; // up: each byte the difference from the row above
            for (std::size_t x = 1; y == 0 && x < row.size(); x += 3) {
                row[x] = red;
                row[x + 1] = green;
                row[x + 2] = blue;
            }
            return row;
        });
}

inline std::span<const std::uint8_t> bomb_png_bytes()
{
    return { reinterpret_cast<const std::uint8_t*>(bomb_png().data()), bomb_png().size() };
}

inline constexpr std::uint32_t bomb_side = 40'000;

}
