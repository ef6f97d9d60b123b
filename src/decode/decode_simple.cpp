// The formats simple enough to read by hand: BMP (uncompressed 8, 24 and 32
// bits, 32-bit bit fields, run-length coded 4 and 8 bits), binary PNM (P5,
// P6) and farbfeld. Every offset is checked against the bytes before it is
// read.

#include "decode/formats.h"

#include <bit>
#include <cstring>

namespace orvane::decode::formats {

namespace {

    std::uint32_t le16(Bytes b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
    std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }
    std::uint32_t be32(Bytes b, std::size_t at)
    {
        return (std::uint32_t(b[at]) << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
    }

    std::unexpected<std::string> damaged(const char* format)
    {
        return std::unexpected(std::string("Damaged ") + format + " data");
    }

    struct BmpInfo {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        bool top_down = false;
        std::uint32_t bits = 0;
        std::uint32_t compression = 0;
        std::uint32_t data_offset = 0;
        std::uint32_t palette_offset = 0;
        std::uint32_t palette_size = 0;
        std::uint32_t masks[4] {};
    };

    std::expected<BmpInfo, std::string> bmp_info(Bytes b)
    {
        if (b.size() < 26 || b[0] != 'B' || b[1] != 'M')
            return damaged("BMP");
        BmpInfo info;
        info.data_offset = le32(b, 10);
        const std::uint32_t header = le32(b, 14);
        if (header == 12) {
            info.width = le16(b, 18);
            info.height = le16(b, 20);
            info.bits = le16(b, 24);
            info.palette_offset = 26;
            info.palette_size = 3;
            return info;
        }
        if (header < 40 || b.size() < 54)
            return damaged("BMP");
        const auto width = std::int32_t(le32(b, 18));
        const auto height = std::int32_t(le32(b, 22));
        if (width <= 0 || height == 0 || height == INT32_MIN)
            return damaged("BMP");
        info.width = std::uint32_t(width);
        info.height = std::uint32_t(height < 0 ? -height : height);
        info.top_down = height < 0;
        info.bits = le16(b, 28);
        info.compression = le32(b, 30);
        info.palette_offset = 14 + header;
        info.palette_size = 4;
        if (info.compression == 3 || info.compression == 6) {
            // The masks follow a 40-byte header, or sit inside a longer one.
            const std::size_t at = 54;
            if (b.size() < at + 12)
                return damaged("BMP");
            for (int i = 0; i < 3; ++i)
                info.masks[i] = le32(b, at + 4 * i);
            if ((header >= 56 || info.compression == 6) && b.size() >= at + 16)
                info.masks[3] = le32(b, at + 12);
            if (header == 40)
                info.palette_offset += info.compression == 6 ? 16 : 12;
        }
        return info;
    }

    // Colours palette entry `index` into `px`; false when the entry does not
    // lie between the header and the pixels.
    bool palette_colour(Bytes b, const BmpInfo& info, std::uint32_t index, std::uint8_t* px)
    {
        const std::size_t entry = info.palette_offset + std::size_t(index) * info.palette_size;
        if (entry + 3 > b.size() || entry + 3 > info.data_offset)
            return false;
        px[0] = b[entry + 2];
        px[1] = b[entry + 1];
        px[2] = b[entry];
        px[3] = 255;
        return true;
    }

    // Run-length coded 8- or 4-bit pixels, from the bottom row up: a pair
    // (count, colour) is a run (4 bits: two colours by turns); a pair that
    // starts with 0 is an escape: end of line (0), end of the picture (1), a
    // move right and up (2, then the two distances), or that many literal
    // pixels padded to 16 bits (3 and more). What a move or an early end
    // skips stays transparent. A run past its row's end loses what lies past
    // it, as some encoders write such runs; a move out of the picture, a
    // colour outside the palette and bytes that end before the picture does
    // are damage.
    std::expected<void, std::string> bmp_rle_pixels(Bytes b, const BmpInfo& info, DecodedImage& image)
    {
        const bool four = info.bits == 4;
        auto nibble = [four](std::uint8_t byte, std::uint32_t i) -> std::uint32_t {
            return !four ? byte : (i % 2 == 0 ? byte >> 4 : byte & 0x0f);
        };
        std::size_t at = info.data_offset;
        std::uint32_t x = 0;
        std::uint32_t row = 0;
        auto put = [&](std::uint32_t index) {
            const std::size_t y = info.top_down ? row : info.height - 1 - row;
            return palette_colour(b, info, index, &image.bytes[(y * info.width + x++) * 4]);
        };
        while (row < info.height) {
            if (at > b.size() || b.size() - at < 2)
                return damaged("BMP");
            const std::uint8_t count = b[at];
            const std::uint8_t code = b[at + 1];
            at += 2;
            if (count > 0) {
                for (std::uint32_t i = 0; i < count && x < info.width; ++i)
                    if (!put(nibble(code, i)))
                        return damaged("BMP");
            } else if (code == 0) {
                x = 0;
                ++row;
            } else if (code == 1) {
                return {};
            } else if (code == 2) {
                if (b.size() - at < 2)
                    return damaged("BMP");
                const std::uint32_t right = b[at];
                const std::uint32_t up = b[at + 1];
                at += 2;
                if (right > info.width - x || up > info.height - row)
                    return damaged("BMP");
                x += right;
                row += up;
            } else {
                const std::size_t bytes = four ? (code + 1u) / 2 : code;
                const std::size_t padded = bytes + (bytes % 2);
                if (b.size() - at < padded)
                    return damaged("BMP");
                for (std::uint32_t i = 0; i < code && x < info.width; ++i)
                    if (!put(nibble(b[at + (four ? i / 2 : i)], i)))
                        return damaged("BMP");
                at += padded;
            }
        }
        return {};
    }

    std::uint8_t masked(std::uint32_t value, std::uint32_t mask)
    {
        if (mask == 0)
            return 0;
        const int shift = std::countr_zero(mask);
        const std::uint32_t max = mask >> shift;
        return std::uint8_t(((value & mask) >> shift) * 255u / max);
    }

}

std::expected<Header, std::string> bmp_header(Bytes bytes)
{
    auto info = bmp_info(bytes);
    if (!info)
        return std::unexpected(info.error());
    return Header { { info->width, info->height }, 1 };
}

std::expected<Decoded, std::string> bmp_decode(Bytes b)
{
    auto info = bmp_info(b);
    if (!info)
        return std::unexpected(info.error());
    const bool plain = info->compression == 0;
    const bool fields = info->compression == 3 || info->compression == 6;
    const bool rle = (info->compression == 1 && info->bits == 8) || (info->compression == 2 && info->bits == 4);
    if (!((plain && (info->bits == 8 || info->bits == 24 || info->bits == 32)) || (fields && info->bits == 32) || rle))
        return std::unexpected(std::string("Unsupported BMP variant"));
    auto image = allocate_image(info->width, info->height, PixelLayout::rgba8);
    if (!image)
        return std::unexpected(image.error());
    if (rle) {
        if (auto drawn = bmp_rle_pixels(b, *info, *image); !drawn)
            return std::unexpected(drawn.error());
        return Decoded { std::move(*image), 1 };
    }
    const std::size_t stride = ((std::size_t(info->width) * info->bits + 31) / 32) * 4;
    if (info->data_offset > b.size() || stride * info->height > b.size() - info->data_offset)
        return damaged("BMP");
    bool any_alpha = false;
    for (std::uint32_t row = 0; row < info->height; ++row) {
        const std::size_t y = info->top_down ? row : info->height - 1 - row;
        const std::size_t src = info->data_offset + row * stride;
        for (std::uint32_t x = 0; x < info->width; ++x) {
            std::uint8_t* px = &image->bytes[(y * info->width + x) * 4];
            if (info->bits == 8) {
                if (!palette_colour(b, *info, b[src + x], px))
                    return damaged("BMP");
            } else if (info->bits == 24) {
                px[0] = b[src + x * 3 + 2];
                px[1] = b[src + x * 3 + 1];
                px[2] = b[src + x * 3];
                px[3] = 255;
            } else if (plain) {
                px[0] = b[src + x * 4 + 2];
                px[1] = b[src + x * 4 + 1];
                px[2] = b[src + x * 4];
                px[3] = b[src + x * 4 + 3];
                any_alpha = any_alpha || px[3] != 0;
            } else {
                const std::uint32_t v = le32(b, src + x * 4);
                px[0] = masked(v, info->masks[0]);
                px[1] = masked(v, info->masks[1]);
                px[2] = masked(v, info->masks[2]);
                px[3] = info->masks[3] ? masked(v, info->masks[3]) : 255;
            }
        }
    }
    // A plain 32-bit file whose fourth byte is zero everywhere carries no alpha.
    if (plain && info->bits == 32 && !any_alpha)
        for (std::size_t i = 3; i < image->bytes.size(); i += 4)
            image->bytes[i] = 255;
    return Decoded { std::move(*image), 1 };
}

namespace {

    struct PnmInfo {
        char kind = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::uint32_t maxval = 0;
        std::size_t data = 0;
    };

    std::expected<PnmInfo, std::string> pnm_info(Bytes b)
    {
        if (b.size() < 3 || b[0] != 'P')
            return damaged("PNM");
        PnmInfo info;
        info.kind = char(b[1]);
        std::size_t at = 2;
        std::uint64_t values[3] {};
        const int count = info.kind == '4' || info.kind == '1' ? 2 : 3;
        for (int i = 0; i < count; ++i) {
            for (;;) {
                while (at < b.size() && (b[at] == ' ' || b[at] == '\t' || b[at] == '\n' || b[at] == '\r'))
                    ++at;
                if (at < b.size() && b[at] == '#') {
                    while (at < b.size() && b[at] != '\n')
                        ++at;
                    continue;
                }
                break;
            }
            if (at >= b.size() || b[at] < '0' || b[at] > '9')
                return damaged("PNM");
            while (at < b.size() && b[at] >= '0' && b[at] <= '9') {
                values[i] = values[i] * 10 + (b[at] - '0');
                if (values[i] > 0xFFFFFFFFu)
                    return damaged("PNM");
                ++at;
            }
        }
        // Exactly one white-space byte ends the header.
        if (at >= b.size())
            return damaged("PNM");
        info.width = std::uint32_t(values[0]);
        info.height = std::uint32_t(values[1]);
        info.maxval = count == 3 ? std::uint32_t(values[2]) : 1;
        info.data = at + 1;
        return info;
    }

}

std::expected<Header, std::string> pnm_header(Bytes bytes)
{
    auto info = pnm_info(bytes);
    if (!info)
        return std::unexpected(info.error());
    return Header { { info->width, info->height }, 1 };
}

std::expected<Decoded, std::string> pnm_decode(Bytes b)
{
    auto info = pnm_info(b);
    if (!info)
        return std::unexpected(info.error());
    if ((info->kind != '5' && info->kind != '6') || info->maxval == 0 || info->maxval > 65535)
        return std::unexpected(std::string("Unsupported PNM variant"));
    const bool wide = info->maxval > 255;
    const PixelLayout layout = info->kind == '5' ? (wide ? PixelLayout::grey16 : PixelLayout::grey8)
                                                 : (wide ? PixelLayout::rgb16 : PixelLayout::rgb8);
    auto image = allocate_image(info->width, info->height, layout);
    if (!image)
        return std::unexpected(image.error());
    const std::size_t samples = std::size_t(info->width) * info->height * channel_count(layout);
    const std::size_t sample_bytes = wide ? 2 : 1;
    if (info->data > b.size() || samples * sample_bytes > b.size() - info->data)
        return damaged("PNM");
    const std::uint32_t full = wide ? 65535 : 255;
    for (std::size_t i = 0; i < samples; ++i) {
        const std::size_t at = info->data + i * sample_bytes;
        std::uint32_t v = wide ? (std::uint32_t(b[at]) << 8) | b[at + 1] : b[at];
        v = std::min(v, info->maxval);
        v = (v * full + info->maxval / 2) / info->maxval;
        if (wide) {
            const auto word = std::uint16_t(v);
            std::memcpy(&image->bytes[i * 2], &word, 2);
        } else {
            image->bytes[i] = std::uint8_t(v);
        }
    }
    return Decoded { std::move(*image), 1 };
}

std::expected<Header, std::string> farbfeld_header(Bytes b)
{
    if (b.size() < 16 || std::memcmp(b.data(), "farbfeld", 8) != 0)
        return damaged("farbfeld");
    return Header { { be32(b, 8), be32(b, 12) }, 1 };
}

std::expected<Decoded, std::string> farbfeld_decode(Bytes b)
{
    auto header = farbfeld_header(b);
    if (!header)
        return std::unexpected(header.error());
    auto image = allocate_image(header->stored.width, header->stored.height, PixelLayout::rgba16);
    if (!image)
        return std::unexpected(image.error());
    if (image->bytes.size() > b.size() - 16)
        return damaged("farbfeld");
    for (std::size_t i = 0; i < image->bytes.size() / 2; ++i) {
        const auto word = std::uint16_t((b[16 + i * 2] << 8) | b[16 + i * 2 + 1]);
        std::memcpy(&image->bytes[i * 2], &word, 2);
    }
    return Decoded { std::move(*image), 1 };
}

}
