#include "image/image_encode.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <png.h>
#include <tiffio.h>

namespace orvane::image {

namespace {

    using capture::EncodedImage;

    bool is_float(PixelLayout layout) { return layout == PixelLayout::rgb_f32 || layout == PixelLayout::rgba_f32; }

    std::size_t sample_bytes(PixelLayout layout)
    {
        const std::size_t channels = channel_count(layout);
        return channels == 0 ? 0 : bytes_per_pixel(layout) / channels;
    }

    bool holds_pixels(const DecodedImage& image)
    {
        return image.width != 0 && image.height != 0 && channel_count(image.layout) != 0
            && image.bytes.size() >= std::size_t(image.width) * image.height * bytes_per_pixel(image.layout);
    }

    // Float samples as 16-bit words: clamped to 0..1, scaled, rounded.
    DecodedImage float_to_words(const DecodedImage& image)
    {
        const std::size_t channels = channel_count(image.layout);
        const std::size_t n = std::size_t(image.width) * image.height * channels;
        DecodedImage out { image.width, image.height,
            channels == 4 ? PixelLayout::rgba16 : PixelLayout::rgb16, std::vector<std::uint8_t>(n * 2) };
        for (std::size_t i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, &image.bytes[i * 4], 4);
            const float clamped = v > 0.0F ? std::min(v, 1.0F) : 0.0F;
            const auto word = std::uint16_t(std::lround(clamped * 65535.0F));
            std::memcpy(&out.bytes[i * 2], &word, 2);
        }
        return out;
    }

    int png_colour_type(std::size_t channels)
    {
        switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
        }
    }

    // libpng's write and error structures for one encoding, released
    // together; the bytes grow in `bytes`, a failure's text lands in `error`.
    struct PngWriter {
        EncodedImage bytes;
        std::string error;
        png_structp png = nullptr;
        png_infop info = nullptr;

        PngWriter()
        {
            png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, &PngWriter::fail, &PngWriter::warn);
            if (png) {
                info = png_create_info_struct(png);
                png_set_write_fn(png, &bytes, &PngWriter::append, &PngWriter::flush);
            }
        }
        ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
        PngWriter(const PngWriter&) = delete;
        PngWriter& operator=(const PngWriter&) = delete;

        static void append(png_structp png, png_bytep data, png_size_t length)
        {
            auto* out = static_cast<EncodedImage*>(png_get_io_ptr(png));
            out->insert(out->end(), data, data + length);
        }
        static void flush(png_structp) { }
        static void fail(png_structp png, png_const_charp message)
        {
            *static_cast<std::string*>(png_get_error_ptr(png)) = message ? message : "unknown error";
            png_longjmp(png, 1);
        }
        static void warn(png_structp, png_const_charp) { }
    };

    std::expected<EncodedImage, std::string> write_png(const DecodedImage& image)
    {
        const std::size_t depth = sample_bytes(image.layout) * 8;
        const std::size_t row_bytes = std::size_t(image.width) * bytes_per_pixel(image.layout);
        std::vector<png_bytep> rows(image.height);
        for (std::uint32_t y = 0; y < image.height; ++y)
            rows[y] = const_cast<png_bytep>(image.bytes.data() + std::size_t(y) * row_bytes);
        PngWriter writer;
        if (!writer.info)
            return std::unexpected(std::string("png: out of memory"));
        if (setjmp(png_jmpbuf(writer.png)))
            return std::unexpected("png: " + writer.error);
        png_set_IHDR(writer.png, writer.info, image.width, image.height, int(depth),
            png_colour_type(channel_count(image.layout)), PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
            PNG_FILTER_TYPE_DEFAULT);
        // The capture encoder's speed over size trade-off, for the same reasons.
        png_set_compression_level(writer.png, 1);
        png_set_filter(writer.png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
        png_set_rows(writer.png, writer.info, rows.data());
        // PNG stores 16-bit samples big-endian; ours are native.
        const bool swap = depth == 16 && std::endian::native == std::endian::little;
        png_write_png(writer.png, writer.info, swap ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY, nullptr);
        return std::move(writer.bytes);
    }

    // libtiff writes into this growing buffer; it never reads back.
    struct TiffSink {
        EncodedImage bytes;
        toff_t at = 0;
    };

    tsize_t tiff_sink_read(thandle_t, tdata_t, tsize_t) { return 0; }
    tsize_t tiff_sink_write(thandle_t handle, tdata_t data, tsize_t size)
    {
        auto* sink = static_cast<TiffSink*>(handle);
        const std::size_t end = std::size_t(sink->at) + std::size_t(size);
        if (sink->bytes.size() < end)
            sink->bytes.resize(end);
        std::memcpy(sink->bytes.data() + sink->at, data, std::size_t(size));
        sink->at = end;
        return size;
    }
    toff_t tiff_sink_seek(thandle_t handle, toff_t offset, int whence)
    {
        auto* sink = static_cast<TiffSink*>(handle);
        const toff_t from = whence == SEEK_CUR ? sink->at : whence == SEEK_END ? toff_t(sink->bytes.size()) : 0;
        sink->at = from + offset;
        return sink->at;
    }
    int tiff_sink_close(thandle_t) { return 0; }
    toff_t tiff_sink_size(thandle_t handle) { return static_cast<TiffSink*>(handle)->bytes.size(); }
    int tiff_sink_map(thandle_t, tdata_t*, toff_t*) { return 0; }
    void tiff_sink_unmap(thandle_t, tdata_t, toff_t) { }

    std::expected<EncodedImage, std::string> write_tiff(const DecodedImage& image)
    {
        const std::size_t channels = channel_count(image.layout);
        const bool floats = is_float(image.layout);
        const std::size_t row_bytes = std::size_t(image.width) * bytes_per_pixel(image.layout);
        TiffSink sink;
        TIFF* tiff = TIFFClientOpen("image", "w", &sink, tiff_sink_read, tiff_sink_write, tiff_sink_seek,
            tiff_sink_close, tiff_sink_size, tiff_sink_map, tiff_sink_unmap);
        if (!tiff)
            return std::unexpected(std::string("tiff: cannot open the encoder"));
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(channels));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(sample_bytes(image.layout) * 8));
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
        if (channels == 2 || channels == 4) {
            std::uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
            TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
        }
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
        TIFFSetField(tiff, TIFFTAG_PREDICTOR, floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
        bool ok = true;
        std::vector<std::uint8_t> row(row_bytes);
        for (std::uint32_t y = 0; ok && y < image.height; ++y) {
            // The predictor rewrites the row it is given.
            std::memcpy(row.data(), image.bytes.data() + std::size_t(y) * row_bytes, row_bytes);
            ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
        }
        TIFFClose(tiff);
        if (!ok || sink.bytes.empty())
            return std::unexpected(std::string("tiff: writing a row failed"));
        return std::move(sink.bytes);
    }

    capture::RgbaImage as_rgba(const DecodedImage& image)
    {
        return capture::RgbaImage { image.width, image.height, image.bytes };
    }

}

std::expected<EncodedImage, std::string> encode_png_image(const DecodedImage& image)
{
    if (image.layout == PixelLayout::rgba8 || !holds_pixels(image))
        return capture::encode_png(image.layout == PixelLayout::rgba8 ? as_rgba(image) : to_rgba8(image));
    return write_png(is_float(image.layout) ? float_to_words(image) : image);
}

std::expected<EncodedImage, std::string> encode_tiff_image(const DecodedImage& image)
{
    if (image.layout == PixelLayout::rgba8 || !holds_pixels(image))
        return capture::encode_tiff(image.layout == PixelLayout::rgba8 ? as_rgba(image) : to_rgba8(image));
    return write_tiff(image);
}

}
