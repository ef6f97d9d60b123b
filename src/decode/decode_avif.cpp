// AVIF through libavif with the dav1d decoder: the first image, converted to
// 8-bit RGBA (16-bit RGBA, scaled to the full range, for deeper images); the orientation from its EXIF.

#include "decode/exif_orientation.h"
#include "decode/formats.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include <avif/avif.h>

namespace orvane::decode::formats {

namespace {

    struct DecoderDeleter {
        void operator()(avifDecoder* decoder) const { avifDecoderDestroy(decoder); }
    };
    using Decoder = std::unique_ptr<avifDecoder, DecoderDeleter>;

    // libavif refuses an item whose declared size is beyond its own cap,
    // which is the pixel limit, while it parses: that refusal is told in
    // the limit's words, with the size its diagnostics name.
    std::string parse_failure(avifResult result, const char* diagnostics)
    {
        std::uint32_t width = 0, height = 0;
        if (const char* size = std::strstr(diagnostics, "dimensions are too large [");
            size && std::sscanf(size, "dimensions are too large [%ux%u]", &width, &height) == 2)
            if (auto within = pixels::check_pixel_limit(width, height); !within)
                return within.error();
        return avifResultToString(result);
    }

    std::expected<Decoder, std::string> parsed(Bytes bytes)
    {
        Decoder decoder(avifDecoderCreate());
        if (!decoder)
            return std::unexpected(std::string("Out of memory"));
        decoder->codecChoice = AVIF_CODEC_CHOICE_DAV1D;
        decoder->maxThreads = 1;
        // libavif's own cap (16384² pixels) stays as a second guard; the
        // allowance below is the stricter one and is checked before any
        // pixel buffer exists.
        decoder->imageSizeLimit = AVIF_DEFAULT_IMAGE_SIZE_LIMIT;
        decoder->strictFlags = AVIF_STRICT_DISABLED;
        if (avifResult r = avifDecoderSetIOMemory(decoder.get(), bytes.data(), bytes.size()); r != AVIF_RESULT_OK)
            return std::unexpected(std::string(avifResultToString(r)));
        if (avifResult r = avifDecoderParse(decoder.get()); r != AVIF_RESULT_OK)
            return std::unexpected(parse_failure(r, decoder->diag.error));
        return decoder;
    }

    Orientation orientation_of(const avifImage* image)
    {
        if (!image->exif.data || image->exif.size == 0)
            return 1;
        // An EXIF item may begin with the 4-byte offset to its TIFF header.
        Bytes exif { image->exif.data, image->exif.size };
        if (exif.size() > 4 && !(exif[0] == 'I' || exif[0] == 'M' || exif[0] == 'E')) {
            const std::size_t offset = (std::size_t(exif[0]) << 24) | (exif[1] << 16) | (exif[2] << 8) | exif[3];
            if (offset <= exif.size() - 4)
                exif = exif.subspan(4 + offset);
        }
        return exif_orientation(exif);
    }

}

std::expected<Header, std::string> avif_header(Bytes bytes)
{
    auto decoder = parsed(bytes);
    if (!decoder)
        return std::unexpected(decoder.error());
    const avifImage* image = (*decoder)->image;
    return Header { { image->width, image->height }, orientation_of(image) };
}

std::expected<Decoded, std::string> avif_decode(Bytes bytes)
{
    auto decoder = parsed(bytes);
    if (!decoder)
        return std::unexpected(decoder.error());
    avifImage* header = (*decoder)->image;
    const bool deep = header->depth > 8;
    const PixelLayout layout = deep ? PixelLayout::rgba16 : PixelLayout::rgba8;
    // The decoder holds the YUV planes besides our RGBA raster.
    if (auto fits = check_allowance(header->width, header->height, bytes_per_pixel(layout) * 2); !fits)
        return std::unexpected(fits.error());
    if (avifResult r = avifDecoderNextImage(decoder->get()); r != AVIF_RESULT_OK)
        return std::unexpected(std::string(avifResultToString(r)));
    avifImage* frame = (*decoder)->image;
    auto image = allocate_image(frame->width, frame->height, layout);
    if (!image)
        return std::unexpected(image.error());
    avifRGBImage rgb;
    avifRGBImageSetDefaults(&rgb, frame);
    rgb.format = AVIF_RGB_FORMAT_RGBA;
    rgb.depth = deep ? 16 : 8;
    rgb.pixels = image->bytes.data();
    rgb.rowBytes = std::uint32_t(image->width * bytes_per_pixel(layout));
    if (avifResult r = avifImageYUVToRGB(frame, &rgb); r != AVIF_RESULT_OK)
        return std::unexpected(std::string(avifResultToString(r)));
    return Decoded { std::move(*image), orientation_of(frame) };
}

}
