// TIFF through libtiff's RGBA reader over the bytes in memory. The rows are
// read in stored order and the orientation tag is applied by us, like every
// other format's EXIF orientation.

#include "image/decode/formats.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include <tiffio.h>

namespace orvane::image::formats {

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

}
