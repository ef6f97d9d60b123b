// TIFF over the bytes in memory. Strips of unsigned 8- or 16-bit grey, grey
// with alpha, RGB or RGBA samples, and of 32-bit float RGB or RGBA, are read
// as they stand, so a 16-bit scan keeps its depth; every other kind
// (palettes, CMYK, YCbCr, tiles, premultiplied alpha, planes apart) goes through libtiff's 8-bit
// RGBA reader. The rows are read in stored order and the orientation tag is
// applied by us, like every other format's EXIF orientation.

#include "decode/area_reducer.h"
#include "decode/formats.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include <tiffio.h>

namespace orvane::decode::formats {

namespace {

    struct Source {
        Bytes bytes;
        toff_t at = 0;
    };

    tsize_t on_read(thandle_t handle, tdata_t out, tsize_t size)
    {
        auto* source = static_cast<Source*>(handle);
        if (size <= 0 || source->at >= source->bytes.size())
            return 0;
        const std::size_t n = std::min<std::size_t>(std::size_t(size), source->bytes.size() - source->at);
        std::memcpy(out, source->bytes.data() + source->at, n);
        source->at += n;
        return tsize_t(n);
    }
    tsize_t on_write(thandle_t, tdata_t, tsize_t) { return 0; }
    toff_t on_seek(thandle_t handle, toff_t offset, int whence)
    {
        auto* source = static_cast<Source*>(handle);
        toff_t base = whence == SEEK_CUR ? source->at : whence == SEEK_END ? source->bytes.size() : 0;
        source->at = base + offset;
        return source->at;
    }
    int on_close(thandle_t) { return 0; }
    toff_t on_size(thandle_t handle) { return static_cast<Source*>(handle)->bytes.size(); }
    int on_map(thandle_t, tdata_t*, toff_t*) { return 0; }
    void on_unmap(thandle_t, tdata_t, toff_t) { }

    struct ErrorText {
        std::string text;
    };

    int on_error(TIFF*, void* user, const char*, const char* format, va_list args)
    {
        auto* error = static_cast<ErrorText*>(user);
        if (error && error->text.empty()) {
            char buffer[512];
            std::vsnprintf(buffer, sizeof buffer, format, args);
            error->text = buffer;
        }
        return 1;
    }
    int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

    struct Tiff {
        Source source;
        ErrorText error;
        TIFF* tif = nullptr;
        explicit Tiff(Bytes bytes)
            : source { bytes, 0 }
        {
            TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
            TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &error);
            TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, nullptr);
            tif = TIFFClientOpenExt("image", "rm", &source, on_read, on_write, on_seek, on_close, on_size,
                on_map, on_unmap, options);
            TIFFOpenOptionsFree(options);
        }
        ~Tiff()
        {
            if (tif)
                TIFFClose(tif);
        }
        Tiff(const Tiff&) = delete;
        Tiff& operator=(const Tiff&) = delete;
        std::string error_text(const char* fallback) const { return error.text.empty() ? fallback : error.text; }
    };

    std::expected<Header, std::string> header_of(Tiff& t)
    {
        if (!t.tif)
            return std::unexpected(t.error_text("Invalid TIFF data"));
        std::uint32_t width = 0, height = 0;
        std::uint16_t orientation = ORIENTATION_TOPLEFT;
        TIFFGetField(t.tif, TIFFTAG_IMAGEWIDTH, &width);
        TIFFGetField(t.tif, TIFFTAG_IMAGELENGTH, &height);
        TIFFGetFieldDefaulted(t.tif, TIFFTAG_ORIENTATION, &orientation);
        return Header { { width, height }, valid_orientation(orientation) };
    }

    // The layout the file's samples have when they can be copied as they
    // are; none otherwise.
    PixelLayout direct_layout(TIFF* tif)
    {
        std::uint16_t bits = 0, samples = 0, photometric = 0, planar = PLANARCONFIG_CONTIG, format = SAMPLEFORMAT_UINT;
        TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
        TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
        if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) || TIFFIsTiled(tif)
            || planar != PLANARCONFIG_CONTIG)
            return PixelLayout::none;
        std::uint16_t extra_count = 0;
        std::uint16_t* extra = nullptr;
        TIFFGetFieldDefaulted(tif, TIFFTAG_EXTRASAMPLES, &extra_count, &extra);
        const bool straight_alpha = extra_count == 1 && extra && extra[0] != EXTRASAMPLE_ASSOCALPHA;
        if (format == SAMPLEFORMAT_IEEEFP && bits == 32 && photometric == PHOTOMETRIC_RGB) {
            if (samples == 3 && extra_count == 0)
                return PixelLayout::rgb_f32;
            if (samples == 4 && straight_alpha)
                return PixelLayout::rgba_f32;
        }
        if (format != SAMPLEFORMAT_UINT || (bits != 8 && bits != 16))
            return PixelLayout::none;
        const bool wide = bits == 16;
        if (photometric == PHOTOMETRIC_MINISBLACK && samples == 1 && extra_count == 0)
            return wide ? PixelLayout::grey16 : PixelLayout::grey8;
        if (photometric == PHOTOMETRIC_MINISBLACK && samples == 2 && straight_alpha)
            return wide ? PixelLayout::grey_alpha16 : PixelLayout::grey_alpha8;
        if (photometric == PHOTOMETRIC_RGB && samples == 3 && extra_count == 0)
            return wide ? PixelLayout::rgb16 : PixelLayout::rgb8;
        if (photometric == PHOTOMETRIC_RGB && samples == 4 && straight_alpha)
            return wide ? PixelLayout::rgba16 : PixelLayout::rgba8;
        return PixelLayout::none;
    }

    std::expected<DecodedImage, std::string> read_direct(Tiff& t, ImageSize size, PixelLayout layout)
    {
        auto image = allocate_image(size.width, size.height, layout);
        if (!image)
            return std::unexpected(image.error());
        const std::size_t row_bytes = std::size_t(size.width) * bytes_per_pixel(layout);
        if (std::uint64_t(TIFFScanlineSize64(t.tif)) != row_bytes)
            return std::unexpected(t.error_text("TIFF decoding failed"));
        // libtiff hands 16-bit samples over in the machine's byte order.
        for (std::uint32_t y = 0; y < size.height; ++y)
            if (TIFFReadScanline(t.tif, image->bytes.data() + std::size_t(y) * row_bytes, y, 0) != 1)
                return std::unexpected(t.error_text("TIFF decoding failed"));
        return std::move(*image);
    }

}

std::expected<Header, std::string> tiff_header(Bytes bytes)
{
    Tiff t(bytes);
    return header_of(t);
}

std::expected<Decoded, std::string> tiff_decode(Bytes bytes)
{
    Tiff t(bytes);
    auto header = header_of(t);
    if (!header)
        return std::unexpected(header.error());
    if (const PixelLayout layout = direct_layout(t.tif); layout != PixelLayout::none) {
        auto image = read_direct(t, header->stored, layout);
        if (!image)
            return std::unexpected(image.error());
        return Decoded { std::move(*image), header->orientation };
    }
    auto image = allocate_image(header->stored.width, header->stored.height, PixelLayout::rgba8);
    if (!image)
        return std::unexpected(image.error());
    // Asking for the file's own orientation makes libtiff leave the rows in
    // stored order; the turn is applied with the other formats'.
    if (!TIFFReadRGBAImageOriented(t.tif, image->width, image->height,
            reinterpret_cast<std::uint32_t*>(image->bytes.data()), header->orientation, 0))
        return std::unexpected(t.error_text("TIFF decoding failed"));
    // The reader packs ABGR into native words: on a little-endian machine that
    // is R, G, B, A in memory already.
    return Decoded { std::move(*image), header->orientation };
}

bool tiff_rows_stream(Bytes bytes)
{
    Tiff t(bytes);
    return t.tif && direct_layout(t.tif) != PixelLayout::none;
}

std::expected<Decoded, std::string> tiff_decode_reduced(Bytes bytes, ImageSize target)
{
    Tiff t(bytes);
    auto header = header_of(t);
    if (!header)
        return std::unexpected(header.error());
    const PixelLayout layout = direct_layout(t.tif);
    if (layout == PixelLayout::none)
        return std::unexpected(std::string("TIFF rows cannot be streamed"));
    const ImageSize size = header->stored;
    // The sizes the whole decode would refuse are refused here too.
    if (auto fits = check_allowance(size.width, size.height, 4); !fits)
        return std::unexpected(fits.error());
    const std::size_t row_bytes = std::size_t(size.width) * bytes_per_pixel(layout);
    if (std::uint64_t(TIFFScanlineSize64(t.tif)) != row_bytes)
        return std::unexpected(t.error_text("TIFF decoding failed"));
    const std::size_t channels = channel_count(layout);
    AreaReducer reducer(size.width, size.height, target.width, target.height, channels == 2 || channels == 4);
    // One row at a time in the file's layout, turned into 8-bit RGBA as the
    // whole decode's conversion turns it.
    DecodedImage row { size.width, 1, layout, std::vector<std::uint8_t>(row_bytes) };
    for (std::uint32_t y = 0; y < size.height; ++y) {
        if (TIFFReadScanline(t.tif, row.bytes.data(), y, 0) != 1)
            return std::unexpected(t.error_text("TIFF decoding failed"));
        reducer.add_row(to_rgba8(row).pixels.data());
    }
    return Decoded { reducer.take(), header->orientation };
}

}
