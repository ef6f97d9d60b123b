// The last formats of the general reader: TGA (found by its extension only,
// it has no signature), Radiance HDR and ICO/CUR, whose entries are PNG files
// or headless BMPs. Every offset is checked against the bytes before use.

#include "decode/formats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace orvane::decode::formats {

namespace {

    std::uint32_t le16(Bytes b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
    std::uint32_t le32(Bytes b, std::size_t at) { return le16(b, at) | (le16(b, at + 2) << 16); }

    std::unexpected<std::string> damaged(const char* format)
    {
        return std::unexpected(std::string("Damaged ") + format + " data");
    }

    struct TgaInfo {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        unsigned type = 0;
        unsigned bits = 0;
        bool top_down = false;
        bool right_to_left = false;
        std::size_t data = 0;
    };

    std::expected<TgaInfo, std::string> tga_info(Bytes b)
    {
        if (b.size() < 18)
            return damaged("TGA");
        TgaInfo info;
        info.type = b[2];
        info.width = le16(b, 12);
        info.height = le16(b, 14);
        info.bits = b[16];
        info.top_down = (b[17] & 0x20) != 0;
        info.right_to_left = (b[17] & 0x10) != 0;
        info.data = 18 + std::size_t(b[0]) + (b[1] ? std::size_t(le16(b, 5)) * ((b[7] + 7) / 8) : 0);
        return info;
    }

}

std::expected<Header, std::string> tga_header(Bytes bytes)
{
    auto info = tga_info(bytes);
    if (!info)
        return std::unexpected(info.error());
    return Header { { info->width, info->height }, 1 };
}

std::expected<Decoded, std::string> tga_decode(Bytes b)
{
    auto info = tga_info(b);
    if (!info)
        return std::unexpected(info.error());
    const bool grey = info->type == 3 || info->type == 11;
    const bool rle = info->type == 10 || info->type == 11;
    const bool colour = info->type == 2 || info->type == 10;
    if (!((grey && info->bits == 8) || (colour && (info->bits == 24 || info->bits == 32))))
        return std::unexpected(std::string("Unsupported TGA variant"));
    auto image = allocate_image(info->width, info->height, PixelLayout::rgba8);
    if (!image)
        return std::unexpected(image.error());
    const std::size_t size = info->bits / 8;
    const std::size_t n = std::size_t(info->width) * info->height;
    std::size_t at = info->data;
    std::size_t written = 0;
    auto put = [&](const std::uint8_t* px) {
        const std::size_t row = written / info->width;
        std::size_t x = written % info->width;
        const std::size_t y = info->top_down ? row : info->height - 1 - row;
        if (info->right_to_left)
            x = info->width - 1 - x;
        std::uint8_t* out = &image->bytes[(y * info->width + x) * 4];
        out[0] = grey ? px[0] : px[2];
        out[1] = grey ? px[0] : px[1];
        out[2] = px[0];
        out[3] = size == 4 ? px[3] : 255;
        ++written;
    };
    while (written < n) {
        std::size_t count = 1;
        bool repeat = false;
        if (rle) {
            if (at >= b.size())
                return damaged("TGA");
            repeat = (b[at] & 0x80) != 0;
            count = std::size_t(b[at] & 0x7F) + 1;
            ++at;
        }
        const std::size_t need = repeat ? size : size * count;
        if (at > b.size() || need > b.size() - at)
            return damaged("TGA");
        for (std::size_t k = 0; k < count && written < n; ++k)
            put(&b[at + (repeat ? 0 : k * size)]);
        at += need;
    }
    return Decoded { std::move(*image), 1 };
}

namespace {

    struct HdrInfo {
        std::uint32_t width = 0;
        std::uint32_t height = 0;
        std::size_t data = 0;
    };

    std::expected<HdrInfo, std::string> hdr_info(Bytes b)
    {
        const std::string_view text(reinterpret_cast<const char*>(b.data()), b.size());
        if (!text.starts_with("#?RADIANCE") && !text.starts_with("#?RGBE"))
            return damaged("Radiance HDR");
        // Header lines end at an empty line; the resolution line follows.
        const std::size_t blank = text.find("\n\n");
        if (blank == std::string_view::npos)
            return damaged("Radiance HDR");
        const std::size_t start = blank + 2;
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            return damaged("Radiance HDR");
        unsigned long height = 0, width = 0;
        char tail = 0;
        const std::string line(text.substr(start, end - start));
        if (std::sscanf(line.c_str(), "-Y %lu +X %lu%c", &height, &width, &tail) != 2)
            return std::unexpected(std::string("Unsupported Radiance HDR orientation"));
        if (width > 0xFFFFFFFFul || height > 0xFFFFFFFFul)
            return damaged("Radiance HDR");
        return HdrInfo { std::uint32_t(width), std::uint32_t(height), end + 1 };
    }

}

std::expected<Header, std::string> hdr_header(Bytes bytes)
{
    auto info = hdr_info(bytes);
    if (!info)
        return std::unexpected(info.error());
    return Header { { info->width, info->height }, 1 };
}

std::expected<Decoded, std::string> hdr_decode(Bytes b)
{
    auto info = hdr_info(b);
    if (!info)
        return std::unexpected(info.error());
    auto image = allocate_image(info->width, info->height, PixelLayout::rgb_f32);
    if (!image)
        return std::unexpected(image.error());
    const std::size_t w = info->width;
    std::vector<std::uint8_t> rgbe(w * 4);
    std::size_t at = info->data;
    auto* out = reinterpret_cast<float*>(image->bytes.data());
    for (std::size_t y = 0; y < info->height; ++y) {
        const bool run_length = w >= 8 && w <= 0x7FFF && at + 4 <= b.size() && b[at] == 2 && b[at + 1] == 2
            && ((std::size_t(b[at + 2]) << 8) | b[at + 3]) == w;
        if (run_length) {
            at += 4;
            // Four planes, each in runs: a count above 128 repeats one byte.
            for (std::size_t plane = 0; plane < 4; ++plane) {
                std::size_t x = 0;
                while (x < w) {
                    if (at >= b.size())
                        return damaged("Radiance HDR");
                    std::size_t count = b[at++];
                    const bool repeat = count > 128;
                    if (repeat)
                        count -= 128;
                    if (count == 0 || count > w - x || at + (repeat ? 1 : count) > b.size())
                        return damaged("Radiance HDR");
                    for (std::size_t k = 0; k < count; ++k)
                        rgbe[(x + k) * 4 + plane] = b[at + (repeat ? 0 : k)];
                    at += repeat ? 1 : count;
                    x += count;
                }
            }
        } else {
            if (at > b.size() || w * 4 > b.size() - at)
                return damaged("Radiance HDR");
            std::memcpy(rgbe.data(), &b[at], w * 4);
            at += w * 4;
        }
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t* px = &rgbe[x * 4];
            const float scale = px[3] ? std::ldexp(1.0f, int(px[3]) - 136) : 0.0f;
            float* o = out + (y * w + x) * 3;
            o[0] = float(px[0]) * scale;
            o[1] = float(px[1]) * scale;
            o[2] = float(px[2]) * scale;
        }
    }
    return Decoded { std::move(*image), 1 };
}

namespace {

    struct IcoEntry {
        std::size_t offset = 0;
        std::size_t size = 0;
        ImageSize stored;
    };

    // The largest entry (by pixels, then bit depth).
    std::expected<IcoEntry, std::string> ico_entry(Bytes b)
    {
        if (b.size() < 6 || le16(b, 0) != 0 || (le16(b, 2) != 1 && le16(b, 2) != 2) || le16(b, 4) == 0)
            return damaged("ICO");
        const std::size_t count = le16(b, 4);
        if (b.size() < 6 + count * 16)
            return damaged("ICO");
        IcoEntry best;
        std::uint64_t best_score = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t at = 6 + i * 16;
            const std::uint32_t w = b[at] ? b[at] : 256;
            const std::uint32_t h = b[at + 1] ? b[at + 1] : 256;
            const std::uint64_t score = (std::uint64_t(w) * h << 8) | std::min<std::uint32_t>(le16(b, at + 6), 255);
            const std::size_t size = le32(b, at + 8);
            const std::size_t offset = le32(b, at + 12);
            if (offset > b.size() || size > b.size() - offset || size < 8)
                continue;
            if (score > best_score) {
                best_score = score;
                best = { offset, size, { w, h } };
            }
        }
        if (best_score == 0)
            return damaged("ICO");
        return best;
    }

    bool is_png(Bytes b) { return b.size() >= 8 && std::memcmp(b.data(), "\x89PNG\r\n\x1a\n", 8) == 0; }

}

namespace {

    // An icon's BMP entry is a BMP without its file header whose height
    // counts the mask too: the BMP it stands for, with a file header and the
    // colour part's height, so its size and its pixels come from one reading.
    std::expected<std::vector<std::uint8_t>, std::string> ico_bitmap(Bytes inner)
    {
        if (inner.size() < 40)
            return damaged("ICO");
        const std::uint32_t header = le32(inner, 0);
        const std::uint32_t bits = le16(inner, 14);
        std::uint32_t colours = le32(inner, 32);
        if (bits <= 8 && colours == 0)
            colours = 1u << bits;
        std::vector<std::uint8_t> bmp(14);
        bmp[0] = 'B';
        bmp[1] = 'M';
        const std::uint32_t data = 14 + header + (bits <= 8 ? colours * 4 : 0);
        for (int k = 0; k < 4; ++k)
            bmp[10 + k] = std::uint8_t(data >> (8 * k));
        bmp.insert(bmp.end(), inner.begin(), inner.end());
        const std::uint32_t height = std::uint32_t(std::int32_t(le32(inner, 8))) / 2;
        for (int k = 0; k < 4; ++k)
            bmp[14 + 8 + k] = std::uint8_t(height >> (8 * k));
        return bmp;
    }

}

std::expected<Header, std::string> ico_header(Bytes bytes)
{
    auto entry = ico_entry(bytes);
    if (!entry)
        return std::unexpected(entry.error());
    const Bytes inner = bytes.subspan(entry->offset, entry->size);
    if (is_png(inner))
        return png_header(inner);
    auto bmp = ico_bitmap(inner);
    if (!bmp)
        return std::unexpected(bmp.error());
    return bmp_header(*bmp);
}

std::expected<Decoded, std::string> ico_decode(Bytes bytes)
{
    auto entry = ico_entry(bytes);
    if (!entry)
        return std::unexpected(entry.error());
    const Bytes inner = bytes.subspan(entry->offset, entry->size);
    if (is_png(inner))
        return png_decode(inner);
    auto bmp = ico_bitmap(inner);
    if (!bmp)
        return std::unexpected(bmp.error());
    return bmp_decode(*bmp);
}

}
