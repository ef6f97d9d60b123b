// PNG through libpng's progressive-free read API: the header first, the
// allowance checked, then the rows into the raster in the file's own layout
// (palettes expanded, bit depths below 8 raised to 8, 16-bit kept).

#include "decode/area_reducer.h"
#include "decode/exif_orientation.h"
#include "decode/formats.h"

#include <cstring>
#include <optional>

#include <png.h>
#include <zlib.h>

namespace orvane::decode::formats {

namespace {

    struct Source {
        Bytes bytes;
        std::size_t at = 0;
    };

    struct ErrorText {
        char text[256] {};
    };

    void on_read(png_structp png, png_bytep out, png_size_t length)
    {
        auto* source = static_cast<Source*>(png_get_io_ptr(png));
        if (length > source->bytes.size() - source->at)
            png_error(png, "Unexpected end of PNG data");
        std::memcpy(out, source->bytes.data() + source->at, length);
        source->at += length;
    }

    void on_error(png_structp png, png_const_charp message)
    {
        auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
        std::snprintf(error->text, sizeof error->text, "%s", message);
        png_longjmp(png, 1);
    }

    void on_warning(png_structp, png_const_charp) { }

    enum class ChunkReach {
        none,
        to_image_data, // what a header read takes in
        to_end, // what a decode takes in
    };

    // libpng takes an ancillary chunk (text, a colour profile) in whole, at
    // the length the chunk claims, before it reads a byte of it: a chunk
    // that claims more than the bytes hold is refused here instead of being
    // allocated. A chunk cut off inside its checksum still has its length
    // and type, which is all libpng needs to allocate it.
    bool chunks_within(Bytes bytes, ChunkReach reach)
    {
        std::size_t at = 8;
        while (at + 8 <= bytes.size()) {
            const std::uint32_t length = (std::uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16)
                | (bytes[at + 2] << 8) | bytes[at + 3];
            const bool image_data = std::memcmp(&bytes[at + 4], "IDAT", 4) == 0;
            if (image_data && reach == ChunkReach::to_image_data)
                return true;
            if (std::size_t(length) + 12 > bytes.size() - at)
                return false;
            if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0)
                return true;
            at += 12 + std::size_t(length);
        }
        return true;
    }

    struct Reader {
        ErrorText error;
        Source source;
        png_structp png = nullptr;
        png_infop info = nullptr;
        explicit Reader(Bytes bytes)
            : source { bytes, 0 }
        {
            png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
            if (png)
                info = png_create_info_struct(png);
            if (png && info) {
                png_set_read_fn(png, &source, on_read);
                // The header reads whatever size it declares, so that a
                // listing shows it and a decode refuses it in the
                // allowance's words; the decode checks it before libpng
                // sizes anything from it.
                png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
            }
        }
        ~Reader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
    };

    PixelLayout layout_of(int colour_type, int bit_depth)
    {
        const bool wide = bit_depth == 16;
        switch (colour_type) {
        case PNG_COLOR_TYPE_GRAY:
            return wide ? PixelLayout::grey16 : PixelLayout::grey8;
        case PNG_COLOR_TYPE_GRAY_ALPHA:
            return wide ? PixelLayout::grey_alpha16 : PixelLayout::grey_alpha8;
        case PNG_COLOR_TYPE_RGB:
            return wide ? PixelLayout::rgb16 : PixelLayout::rgb8;
        case PNG_COLOR_TYPE_RGB_ALPHA:
            return wide ? PixelLayout::rgba16 : PixelLayout::rgba8;
        default:
            return PixelLayout::none;
        }
    }

    // The eXIf chunk by walking the chunk list without decoding: it may sit
    // after the image data, which a header read does not reach. The decode
    // reads it here too rather than through libpng, which drops a chunk that
    // starts with the "Exif\0\0" header many writers put before the TIFF
    // structure; the size and the pixels then agree on every file. Nothing
    // when the bytes end before the walk finds the chunk or the end mark.
    std::uint32_t be32_at(Bytes bytes, std::size_t at)
    {
        return (std::uint32_t(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
    }

    std::optional<Orientation> scanned_orientation(Bytes bytes, std::size_t at = 8)
    {
        auto be32 = [&](std::size_t offset) { return be32_at(bytes, offset); };
        while (at + 12 <= bytes.size()) {
            const std::uint32_t length = be32(at);
            if (length > bytes.size() - at - 12)
                return std::nullopt;
            if (std::memcmp(&bytes[at + 4], "eXIf", 4) == 0)
                return exif_orientation(bytes.subspan(at + 8, length));
            if (std::memcmp(&bytes[at + 4], "IEND", 4) == 0)
                return 1;
            at += 12 + std::size_t(length);
        }
        return std::nullopt;
    }

    Orientation scan_orientation(Bytes bytes) { return scanned_orientation(bytes).value_or(1); }

}

bool png_orientation_within(Bytes bytes) { return scanned_orientation(bytes).has_value(); }

std::optional<Orientation> png_trailer_orientation(Bytes tail)
{
    // The last image data chunk whose checksum holds marks where the
    // chunks after the picture begin; the walk from its end reads them.
    for (std::size_t type = tail.size() >= 8 ? tail.size() - 8 : 0; type >= 4; --type) {
        if (std::memcmp(&tail[type], "IDAT", 4) != 0)
            continue;
        const std::uint32_t length = be32_at(tail, type - 4);
        if (length > tail.size() - type - 8)
            continue;
        const std::uint32_t stored = be32_at(tail, type + 4 + length);
        if (crc32(0, tail.data() + type, uInt(4 + length)) != stored)
            continue;
        return scanned_orientation(tail, type + 8 + length);
    }
    return std::nullopt;
}

std::expected<Header, std::string> png_header(Bytes bytes)
{
    if (!chunks_within(bytes, ChunkReach::to_image_data))
        return std::unexpected(std::string("PNG chunk longer than the file"));
    Reader r(bytes);
    if (!r.png || !r.info)
        return std::unexpected(std::string("Out of memory"));
    if (setjmp(png_jmpbuf(r.png)))
        return std::unexpected(std::string(r.error.text));
    png_read_info(r.png, r.info);
    return Header { { png_get_image_width(r.png, r.info), png_get_image_height(r.png, r.info) },
        scan_orientation(bytes) };
}

namespace {

    // Why the header's size cannot be decoded (`bytes_per_pixel` the
    // picture's, a row at its widest expansion too), empty when it can.
    std::string header_refusal(png_uint_32 width, png_uint_32 height, std::size_t bytes_per_pixel)
    {
        if (auto fits = check_allowance(width, height, bytes_per_pixel); !fits)
            return fits.error();
        if (auto row_fits = check_allowance(width, 1, decode::bytes_per_pixel(PixelLayout::rgba16));
            !row_fits)
            return row_fits.error();
        return {};
    }

}

std::expected<Decoded, std::string> png_decode(Bytes bytes)
{
    if (!chunks_within(bytes, ChunkReach::to_end))
        return std::unexpected(std::string("PNG chunk longer than the file"));
    // Objects with destructors before setjmp, plain values after.
    Reader r(bytes);
    Decoded out;
    std::vector<png_bytep> rows;
    std::string refusal;
    if (!r.png || !r.info)
        return std::unexpected(std::string("Out of memory"));
    if (setjmp(png_jmpbuf(r.png)))
        return std::unexpected(std::string(r.error.text));
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    // png_read_update_info sizes libpng's row buffers from the header: the
    // declared size is held to the limits before it, a row at its widest
    // expansion (16-bit RGBA) included.
    refusal = header_refusal(width, height, 1);
    if (!refusal.empty())
        return std::unexpected(refusal);
    png_set_expand(r.png);
    if (png_get_bit_depth(r.png, r.info) == 16)
        png_set_swap(r.png);
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const PixelLayout layout = layout_of(png_get_color_type(r.png, r.info), png_get_bit_depth(r.png, r.info));
    if (layout == PixelLayout::none)
        refusal = "Unsupported PNG colour layout";
    else if (auto fits = check_allowance(width, height, bytes_per_pixel(layout)); !fits)
        refusal = fits.error();
    if (!refusal.empty())
        return std::unexpected(refusal);
    const std::size_t row_bytes = std::size_t(width) * bytes_per_pixel(layout);
    if (png_get_rowbytes(r.png, r.info) != row_bytes)
        return std::unexpected(std::string("Unsupported PNG colour layout"));
    out.image.bytes.resize(row_bytes * height);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y)
        rows[y] = out.image.bytes.data() + y * row_bytes;
    png_read_image(r.png, rows.data());
    png_read_end(r.png, r.info);
    out.image.width = width;
    out.image.height = height;
    out.image.layout = layout;
    out.orientation = scan_orientation(bytes);
    return out;
}

bool png_rows_stream(Bytes bytes)
{
    // The interlace method, the last byte of the header chunk: an
    // interlaced picture's rows come in seven passes over the whole.
    constexpr std::size_t interlace_at = 8 + 8 + 12;
    return bytes.size() > interlace_at && bytes[interlace_at] == 0;
}

std::expected<Decoded, std::string> png_decode_reduced(Bytes bytes, ImageSize target)
{
    if (!chunks_within(bytes, ChunkReach::to_end))
        return std::unexpected(std::string("PNG chunk longer than the file"));
    Reader r(bytes);
    std::vector<std::uint8_t> row;
    std::optional<AreaReducer> reducer;
    std::string refusal;
    if (!r.png || !r.info)
        return std::unexpected(std::string("Out of memory"));
    if (setjmp(png_jmpbuf(r.png)))
        return std::unexpected(std::string(r.error.text));
    png_read_info(r.png, r.info);
    const png_uint_32 width = png_get_image_width(r.png, r.info);
    const png_uint_32 height = png_get_image_height(r.png, r.info);
    // The sizes the whole decode would refuse are refused here too, so a
    // thumbnail and the picture agree on which files open.
    refusal = header_refusal(width, height, 4);
    if (refusal.empty() && png_get_interlace_type(r.png, r.info) != PNG_INTERLACE_NONE)
        refusal = "Interlaced PNG rows cannot be streamed";
    if (!refusal.empty())
        return std::unexpected(refusal);
    const int colour_type = png_get_color_type(r.png, r.info);
    const bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    // Every layout arrives as 8-bit RGBA, 16-bit samples rounded as the
    // whole decode's conversion rounds them.
    png_set_expand(r.png);
    png_set_scale_16(r.png);
    png_set_gray_to_rgb(r.png);
    png_set_add_alpha(r.png, 0xff, PNG_FILLER_AFTER);
    png_read_update_info(r.png, r.info);
    if (png_get_rowbytes(r.png, r.info) != std::size_t(width) * 4)
        return std::unexpected(std::string("Unsupported PNG colour layout"));
    row.resize(std::size_t(width) * 4);
    reducer.emplace(width, height, target.width, target.height, alpha);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(r.png, row.data(), nullptr);
        reducer->add_row(row.data());
    }
    png_read_end(r.png, r.info);
    return Decoded { reducer->take(), scan_orientation(bytes) };
}

}
