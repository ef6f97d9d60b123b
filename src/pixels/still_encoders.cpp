#include "pixels/still_encoders.h"

#include "pixels/channel_swap.h"

#include <algorithm>
#include <bit>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <libdeflate.h>
#include <tiffio.h>
#include <webp/encode.h>

namespace orvane::pixels {

namespace {

    // PNG rows carry the Up filter and go through libdeflate at level 6 in
    // one call, and an opaque RGBA image is stored as RGB. Measured on two
    // 1920×1080 desktops (bench/screen_grab, bench/png_size): against zlib
    // level 1 with the Sub filter on RGBA, the files are half the size (a
    // UI-heavy screen 122 → 59 KB) and no slower to write. Up beat Sub, Paeth
    // and per-row adaptive choice on both screens (adaptive cost 5× the
    // filtering time for 1–4 %), and libdeflate 6 matched zlib 6's size in
    // two thirds of its time; levels above 6 bought 1 % for twice the time.
    // A quick PNG, at level 1, came out 5 % larger than at 6 in a quarter of
    // the time on 500 × 500 photographs (bench/heal).
    int png_deflate_level(PngCompression compression)
    {
        return compression == PngCompression::quick ? 1 : 6;
    }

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

    // PNG colour types by channel count: grey, grey and alpha, RGB, RGBA.
    std::uint8_t png_colour_type(std::uint32_t channels)
    {
        constexpr std::uint8_t types[] = { 0, 0, 4, 2, 6 };
        return types[std::min<std::uint32_t>(channels, 4)];
    }

    void put_u32_be(EncodedImage& out, std::uint32_t value)
    {
        for (int shift = 24; shift >= 0; shift -= 8)
            out.push_back(std::uint8_t(value >> shift));
    }

    // One chunk: length, type, data, and the CRC of type and data.
    void put_chunk(EncodedImage& out, const char (&type)[5], std::span<const std::uint8_t> data)
    {
        put_u32_be(out, std::uint32_t(data.size()));
        const std::size_t type_at = out.size();
        out.insert(out.end(), type, type + 4);
        out.insert(out.end(), data.begin(), data.end());
        put_u32_be(out, std::uint32_t(libdeflate_crc32(0, out.data() + type_at, out.size() - type_at)));
    }

    bool is_opaque_rgba8(const RasterView& raster)
    {
        if (raster.channels != 4 || raster.bits_per_sample != 8)
            return false;
        for (std::size_t i = 3; i < raster.bytes.size(); i += 4)
            if (raster.bytes[i] != 0xff)
                return false;
        return true;
    }

    // The rows as PNG stores them before compression: each a filter byte
    // (Up) and the differences to the row above, samples big-endian.
    // `drop_alpha` keeps the first three of every four samples.
    std::vector<std::uint8_t> filtered_rows(const RasterView& raster, bool drop_alpha)
    {
        const std::uint32_t bytes_per_sample = raster.bits_per_sample / 8;
        const std::size_t in_row = std::size_t(raster.width) * raster.channels * bytes_per_sample;
        const std::size_t out_row = drop_alpha ? std::size_t(raster.width) * 3 : in_row;
        const bool swap = bytes_per_sample == 2 && std::endian::native == std::endian::little;
        std::vector<std::uint8_t> out((out_row + 1) * raster.height);
        std::vector<std::uint8_t> previous(out_row, 0), current(out_row);
        for (std::uint32_t y = 0; y < raster.height; ++y) {
            const std::uint8_t* in = raster.bytes.data() + std::size_t(y) * in_row;
            if (drop_alpha) {
                for (std::size_t x = 0, o = 0; o < out_row; x += 4, o += 3) {
                    current[o] = in[x];
                    current[o + 1] = in[x + 1];
                    current[o + 2] = in[x + 2];
                }
            } else if (swap) {
                for (std::size_t i = 0; i < in_row; i += 2) {
                    current[i] = in[i + 1];
                    current[i + 1] = in[i];
                }
            } else {
                std::memcpy(current.data(), in, in_row);
            }
            std::uint8_t* row = out.data() + y * (out_row + 1);
            row[0] = 2; // Up
            for (std::size_t i = 0; i < out_row; ++i)
                row[i + 1] = std::uint8_t(current[i] - previous[i]);
            previous.swap(current);
        }
        return out;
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

std::expected<EncodedImage, std::string> encode_png_raster(const RasterView& raster, PngCompression compression)
{
    const bool drop_alpha = is_opaque_rgba8(raster);
    const std::uint32_t channels = drop_alpha ? 3 : raster.channels;
    const auto rows = filtered_rows(raster, drop_alpha);
    std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
        libdeflate_alloc_compressor(png_deflate_level(compression)), libdeflate_free_compressor);
    if (!compressor)
        return std::unexpected(std::string("png: out of memory"));
    std::vector<std::uint8_t> stream(libdeflate_zlib_compress_bound(compressor.get(), rows.size()));
    stream.resize(libdeflate_zlib_compress(compressor.get(), rows.data(), rows.size(), stream.data(), stream.size()));
    if (stream.empty())
        return std::unexpected(std::string("png: compression failed"));
    EncodedImage header;
    put_u32_be(header, raster.width);
    put_u32_be(header, raster.height);
    header.push_back(std::uint8_t(raster.bits_per_sample));
    header.push_back(png_colour_type(channels));
    header.insert(header.end(), { 0, 0, 0 }); // deflate, adaptive filtering, no interlace
    EncodedImage out { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
    out.reserve(out.size() + stream.size() + 64);
    put_chunk(out, "IHDR", header);
    // Chunks of at most 1 MiB, far within the format's 2 GiB.
    constexpr std::size_t idat_bytes = std::size_t(1) << 20;
    for (std::size_t at = 0; at < stream.size(); at += idat_bytes)
        put_chunk(out, "IDAT", std::span(stream).subspan(at, std::min(idat_bytes, stream.size() - at)));
    put_chunk(out, "IEND", {});
    return out;
}

std::expected<EncodedImage, std::string> encode_png(const RgbaImage& image)
{
    return encode_png(image, PngCompression::file);
}

std::expected<EncodedImage, std::string> encode_png(const RgbaImage& image, PngCompression compression)
{
    if (auto checked = check_size(image); !checked)
        return std::unexpected(checked.error());
    return encode_png_raster(rgba_raster(image), compression);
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
