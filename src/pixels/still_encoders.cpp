#include "pixels/still_encoders.h"

#include "pixels/channel_swap.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

namespace orvane::pixels {

namespace {

    // zlib level 1 with the Sub filter on every row. On a 1920×1080 desktop
    // (bench/screen_grab) it encodes in about a quarter of libpng's default
    // (level 6, adaptive filters) for a file about 18 % larger; run-length
    // matching alone was as fast but 50 % larger, and levels 2 and 3 bought
    // 1 % for 10-25 % more time. A capture is written while the user waits
    // and read many times, so the size still counts, but not at 4× the time.
    constexpr int png_compression_level = 1;

    struct PngWrite {
        EncodedImage bytes;
        std::string error;
    };

    void png_append(png_structp png, png_bytep data, png_size_t length)
    {
        auto* out = static_cast<PngWrite*>(png_get_io_ptr(png));
        out->bytes.insert(out->bytes.end(), data, data + length);
    }

    void png_fail(png_structp png, png_const_charp message)
    {
        auto* out = static_cast<PngWrite*>(png_get_error_ptr(png));
        out->error = message ? message : "unknown error";
        png_longjmp(png, 1);
    }

    void png_warn(png_structp, png_const_charp) { }

    void put_u16(EncodedImage& out, std::uint16_t value)
    {
        out.push_back(std::uint8_t(value));
        out.push_back(std::uint8_t(value >> 8));
    }
    void put_u32(EncodedImage& out, std::uint32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            out.push_back(std::uint8_t(value >> shift));
    }

    // An in-memory file for libtiff.
    struct TiffBuffer {
        EncodedImage bytes;
        std::size_t position = 0;
    };

    tsize_t tiff_read(thandle_t, tdata_t, tsize_t) { return 0; }
    tsize_t tiff_write(thandle_t handle, tdata_t data, tsize_t size)
    {
        auto* buffer = static_cast<TiffBuffer*>(handle);
        std::size_t end = buffer->position + std::size_t(size);
        if (end > buffer->bytes.size())
            buffer->bytes.resize(end);
        std::memcpy(buffer->bytes.data() + buffer->position, data, std::size_t(size));
        buffer->position = end;
        return size;
    }
    toff_t tiff_seek(thandle_t handle, toff_t offset, int whence)
    {
        auto* buffer = static_cast<TiffBuffer*>(handle);
        std::size_t base = whence == SEEK_CUR ? buffer->position : whence == SEEK_END ? buffer->bytes.size() : 0;
        buffer->position = base + std::size_t(offset);
        return buffer->position;
    }
    int tiff_close(thandle_t) { return 0; }
    toff_t tiff_size(thandle_t handle) { return static_cast<TiffBuffer*>(handle)->bytes.size(); }
    int tiff_map(thandle_t, tdata_t*, toff_t*) { return 0; }
    void tiff_unmap(thandle_t, tdata_t, toff_t) { }

    int gif_append(GifFileType* gif, const GifByteType* data, int length)
    {
        auto* out = static_cast<EncodedImage*>(gif->UserData);
        out->insert(out->end(), data, data + length);
        return length;
    }

    struct JpegError {
        jpeg_error_mgr manager;
        std::jmp_buf jump;
        char text[JMSG_LENGTH_MAX];
    };

    void jpeg_fail(j_common_ptr info)
    {
        auto* error = reinterpret_cast<JpegError*>(info->err);
        info->err->format_message(info, error->text);
        std::longjmp(error->jump, 1);
    }

    int png_colour_type(std::uint32_t channels)
    {
        switch (channels) {
        case 1: return PNG_COLOR_TYPE_GRAY;
        case 2: return PNG_COLOR_TYPE_GRAY_ALPHA;
        case 3: return PNG_COLOR_TYPE_RGB;
        default: return PNG_COLOR_TYPE_RGB_ALPHA;
        }
    }

    RasterView rgba_raster(const RgbaImage& image)
    {
        return { image.width, image.height, 4, 8, SampleKind::unstated, image.pixels };
    }

    std::expected<void, std::string> check_size(const RgbaImage& image)
    {
        if (image.width == 0 || image.height == 0)
            return std::unexpected(fmt::format("cannot encode an empty image ({}x{})", image.width, image.height));
        if (image.pixels.size() != std::size_t(image.width) * image.height * 4)
            return std::unexpected(std::string("image buffer does not match its size"));
        return {};
    }

}

std::expected<EncodedImage, std::string> encode_webp(const RgbaImage& image, float quality)
{
    if (auto checked = check_size(image); !checked)
        return std::unexpected(checked.error());
    WebPConfig config;
    if (!WebPConfigInit(&config))
        return std::unexpected(std::string("webp: encoder version mismatch"));
    config.lossless = 0;
    config.quality = std::clamp(quality, 1.0f, 100.0f);
    config.alpha_compression = 1;
    WebPPicture picture;
    if (!WebPPictureInit(&picture))
        return std::unexpected(std::string("webp: encoder version mismatch"));
    picture.use_argb = 1;
    picture.width = int(image.width);
    picture.height = int(image.height);
    if (!WebPPictureImportRGBA(&picture, image.pixels.data(), int(image.width) * 4)) {
        WebPPictureFree(&picture);
        return std::unexpected(std::string("webp: out of memory"));
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    int ok = WebPEncode(&config, &picture);
    int code = picture.error_code;
    WebPPictureFree(&picture);
    EncodedImage bytes(writer.mem, writer.mem + writer.size);
    WebPMemoryWriterClear(&writer);
    if (!ok)
        return std::unexpected(fmt::format("webp: encoding failed (code {})", code));
    if (bytes.empty())
        return std::unexpected(std::string("webp: the encoder produced no data"));
    return bytes;
}

std::expected<EncodedImage, std::string> encode_png_raster(const RasterView& raster)
{
    const std::size_t row_bytes = std::size_t(raster.width) * raster.channels * raster.bits_per_sample / 8;
    std::vector<png_bytep> rows(raster.height);
    for (std::uint32_t y = 0; y < raster.height; ++y)
        rows[y] = const_cast<png_bytep>(raster.bytes.data() + std::size_t(y) * row_bytes);
    PngWrite out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &out, png_fail, png_warn);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return std::unexpected(std::string("png: out of memory"));
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return std::unexpected("png: " + out.error);
    }
    png_set_write_fn(png, &out, png_append, nullptr);
    png_set_IHDR(png, info, raster.width, raster.height, int(raster.bits_per_sample), png_colour_type(raster.channels),
        PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, png_compression_level);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_rows(png, info, rows.data());
    // PNG stores 16-bit samples big-endian; ours are native.
    const bool swap = raster.bits_per_sample == 16 && std::endian::native == std::endian::little;
    png_write_png(png, info, swap ? PNG_TRANSFORM_SWAP_ENDIAN : PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::move(out.bytes);
}

std::expected<EncodedImage, std::string> encode_png(const RgbaImage& image)
{
    if (auto checked = check_size(image); !checked)
        return std::unexpected(checked.error());
    return encode_png_raster(rgba_raster(image));
}

std::expected<EncodedImage, std::string> encode_jpeg(const RgbaImage& image, int quality)
{
    if (auto checked = check_size(image); !checked)
        return std::unexpected(checked.error());
    jpeg_compress_struct info {};
    JpegError error {};
    info.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = jpeg_fail;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return std::unexpected(std::string("jpeg: ") + error.text);
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = image.width;
    info.image_height = image.height;
    // Reads the RGBA rows as they are and ignores the fourth byte.
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBA;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, std::clamp(quality, 1, 100), TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(image.pixels.data() + std::size_t(info.next_scanline) * image.width * 4);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    EncodedImage bytes(buffer, buffer + size);
    std::free(buffer);
    return bytes;
}

std::expected<EncodedImage, std::string> encode_bmp(const RgbaImage& image)
{
    if (auto checked = check_size(image); !checked)
        return std::unexpected(checked.error());
    constexpr std::uint32_t header_size = 14 + 108;
    std::uint64_t pixel_bytes = std::uint64_t(image.width) * image.height * 4;
    if (pixel_bytes + header_size > 0xffffffffu)
        return std::unexpected(std::string("bmp: image too large"));
    EncodedImage out;
    out.reserve(header_size + pixel_bytes);
    out.push_back('B');
    out.push_back('M');
    put_u32(out, std::uint32_t(header_size + pixel_bytes));
    put_u32(out, 0);
    put_u32(out, header_size);
    // BITMAPV4HEADER: 32 bits a pixel with explicit masks, so alpha survives.
    put_u32(out, 108);
    put_u32(out, image.width);
    put_u32(out, std::uint32_t(-std::int32_t(image.height))); // top-down rows
    put_u16(out, 1);
    put_u16(out, 32);
    put_u32(out, 3); // BI_BITFIELDS
    put_u32(out, std::uint32_t(pixel_bytes));
    put_u32(out, 2835);
    put_u32(out, 2835);
    put_u32(out, 0);
    put_u32(out, 0);
    put_u32(out, 0x00ff0000u);
    put_u32(out, 0x0000ff00u);
    put_u32(out, 0x000000ffu);
    put_u32(out, 0xff000000u);
    put_u32(out, 0x73524742u); // 'sRGB'
    out.resize(header_size, 0);
    std::size_t start = out.size();
    out.resize(start + pixel_bytes);
    const std::uint8_t* from = image.pixels.data();
    std::uint8_t* to = out.data() + start;
    swap_red_and_blue(from, to, std::size_t(pixel_bytes / 4));
    return out;
}

std::expected<EncodedImage, std::string> encode_tiff_raster(const RasterView& raster)
{
    const bool floats = raster.kind == SampleKind::floating_point;
    const std::size_t row_bytes = std::size_t(raster.width) * raster.channels * raster.bits_per_sample / 8;
    TiffBuffer buffer;
    TIFF* tiff = TIFFClientOpen("image", "w", &buffer, tiff_read, tiff_write, tiff_seek, tiff_close, tiff_size,
        tiff_map, tiff_unmap);
    if (!tiff)
        return std::unexpected(std::string("tiff: cannot open the encoder"));
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, raster.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, raster.height);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, std::uint16_t(raster.channels));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, std::uint16_t(raster.bits_per_sample));
    if (raster.kind != SampleKind::unstated)
        TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, floats ? SAMPLEFORMAT_IEEEFP : SAMPLEFORMAT_UINT);
    if (raster.channels == 2 || raster.channels == 4) {
        std::uint16_t extra[] = { EXTRASAMPLE_UNASSALPHA };
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, raster.channels <= 2 ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tiff, TIFFTAG_PREDICTOR, floats ? PREDICTOR_FLOATINGPOINT : PREDICTOR_HORIZONTAL);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tiff, 0));
    bool ok = true;
    std::vector<std::uint8_t> row(row_bytes);
    for (std::uint32_t y = 0; ok && y < raster.height; ++y) {
        // The predictor works on the row in place, so each row is a copy.
        std::memcpy(row.data(), raster.bytes.data() + std::size_t(y) * row_bytes, row_bytes);
        ok = TIFFWriteScanline(tiff, row.data(), y, 0) == 1;
    }
    TIFFClose(tiff);
    if (!ok || buffer.bytes.empty())
        return std::unexpected(std::string("tiff: writing a row failed"));
    return std::move(buffer.bytes);
}

std::expected<EncodedImage, std::string> encode_tiff(const RgbaImage& image)
{
    if (auto checked = check_size(image); !checked)
        return std::unexpected(checked.error());
    return encode_tiff_raster(rgba_raster(image));
}

std::expected<EncodedImage, std::string> encode_gif(const RgbaImage& image)
{
    if (auto checked = check_size(image); !checked)
        return std::unexpected(checked.error());
    std::size_t count = std::size_t(image.width) * image.height;
    std::vector<GifByteType> red(count), green(count), blue(count), indices(count);
    bool transparent = false;
    for (std::size_t i = 0; i < count; ++i) {
        red[i] = image.pixels[i * 4];
        green[i] = image.pixels[i * 4 + 1];
        blue[i] = image.pixels[i * 4 + 2];
        transparent = transparent || image.pixels[i * 4 + 3] == 0;
    }
    // One palette entry is kept back for transparency when the image has any.
    int colours = transparent ? 255 : 256;
    std::vector<GifColorType> palette(256);
    if (GifQuantizeBuffer(image.width, image.height, &colours, red.data(), green.data(), blue.data(), indices.data(),
            palette.data())
        == GIF_ERROR)
        return std::unexpected(std::string("gif: colour quantisation failed"));
    int transparent_index = -1;
    if (transparent) {
        transparent_index = colours;
        palette[std::size_t(colours)] = { 0, 0, 0 };
        ++colours;
        for (std::size_t i = 0; i < count; ++i)
            if (image.pixels[i * 4 + 3] == 0)
                indices[i] = GifByteType(transparent_index);
    }
    int map_size = 2;
    while (map_size < colours)
        map_size *= 2;
    EncodedImage out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, gif_append, &error);
    if (!gif)
        return std::unexpected(fmt::format("gif: {}", GifErrorString(error)));
    ColorMapObject* map = GifMakeMapObject(map_size, palette.data());
    bool ok = map && EGifPutScreenDesc(gif, int(image.width), int(image.height), 8, 0, map) == GIF_OK;
    if (ok && transparent_index >= 0) {
        GraphicsControlBlock control { DISPOSAL_UNSPECIFIED, false, 0, transparent_index };
        GifByteType extension[4];
        EGifGCBToExtension(&control, extension);
        ok = EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, extension) == GIF_OK;
    }
    ok = ok && EGifPutImageDesc(gif, 0, 0, int(image.width), int(image.height), false, nullptr) == GIF_OK;
    for (std::uint32_t y = 0; ok && y < image.height; ++y)
        ok = EGifPutLine(gif, indices.data() + std::size_t(y) * image.width, int(image.width)) == GIF_OK;
    int code = gif->Error;
    int closed = EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    if (!ok || closed == GIF_ERROR)
        return std::unexpected(fmt::format("gif: {}", GifErrorString(ok ? error : code)));
    return out;
}

}
