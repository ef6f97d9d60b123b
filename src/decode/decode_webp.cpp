// WebP: still images straight into RGBA, animations by their first frame on
// the canvas; the orientation comes from the EXIF chunk.

#include "decode/exif_orientation.h"
#include "decode/formats.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <optional>

namespace orvane::decode::formats {

namespace {

    Orientation orientation_of(Bytes bytes)
    {
        WebPData data { bytes.data(), bytes.size() };
        WebPDemuxer* demux = WebPDemux(&data);
        if (!demux)
            return 1;
        Orientation orientation = 1;
        WebPChunkIterator chunk;
        if (WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
            orientation = exif_orientation({ chunk.chunk.bytes, chunk.chunk.size });
            WebPDemuxReleaseChunkIterator(&chunk);
        }
        WebPDemuxDelete(demux);
        return orientation;
    }

    std::expected<WebPBitstreamFeatures, std::string> features_of(Bytes bytes)
    {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
            return std::unexpected(std::string("Invalid WebP data"));
        return features;
    }

}

std::expected<Header, std::string> webp_header(Bytes bytes)
{
    auto features = features_of(bytes);
    if (!features)
        return std::unexpected(features.error());
    return Header { { std::uint32_t(features->width), std::uint32_t(features->height) }, orientation_of(bytes) };
}

std::expected<Decoded, std::string> webp_decode(Bytes bytes)
{
    auto features = features_of(bytes);
    if (!features)
        return std::unexpected(features.error());
    const PixelLayout layout = features->has_alpha || features->has_animation ? PixelLayout::rgba8 : PixelLayout::rgb8;
    if (!features->has_animation) {
        auto image = allocate_image(std::uint32_t(features->width), std::uint32_t(features->height), layout);
        if (!image)
            return std::unexpected(image.error());
        const int stride = int(image->width * bytes_per_pixel(layout));
        const bool ok = layout == PixelLayout::rgba8
            ? WebPDecodeRGBAInto(bytes.data(), bytes.size(), image->bytes.data(), image->bytes.size(), stride)
            : WebPDecodeRGBInto(bytes.data(), bytes.size(), image->bytes.data(), image->bytes.size(), stride);
        if (!ok)
            return std::unexpected(std::string("WebP decoding failed"));
        return Decoded { std::move(*image), orientation_of(bytes) };
    }
    WebPData data { bytes.data(), bytes.size() };
    WebPAnimDecoderOptions options;
    WebPAnimDecoderOptionsInit(&options);
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux)
        return std::unexpected(std::string("Invalid WebP data"));
    const std::uint32_t width = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
    const std::uint32_t height = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
    WebPDemuxDelete(demux);
    // The animation decoder keeps its own canvas and one previous frame.
    if (auto fits = check_allowance(width, height, 12); !fits)
        return std::unexpected(fits.error());
    WebPAnimDecoder* decoder = WebPAnimDecoderNew(&data, &options);
    if (!decoder)
        return std::unexpected(std::string("Invalid WebP animation"));
    std::uint8_t* frame = nullptr;
    int timestamp = 0;
    std::expected<Decoded, std::string> result = std::unexpected(std::string("WebP decoding failed"));
    if (WebPAnimDecoderGetNext(decoder, &frame, &timestamp) && frame) {
        auto image = allocate_image(width, height, PixelLayout::rgba8);
        if (image) {
            std::copy(frame, frame + image->bytes.size(), image->bytes.begin());
            result = Decoded { std::move(*image), orientation_of(bytes) };
        } else {
            result = std::unexpected(image.error());
        }
    }
    WebPAnimDecoderDelete(decoder);
    return result;
}

std::optional<std::uint64_t> webp_reduced_bytes_per_pixel(Bytes bytes)
{
    auto features = features_of(bytes);
    if (!features || features->has_animation)
        return std::nullopt;
    // Lossless data may refer back to any earlier pixel, so its decoder
    // keeps the whole picture in ARGB whatever the output size; a lossy
    // one decodes in bands of rows, and keeps only its alpha plane whole.
    constexpr int lossless = 2;
    if (features->format == lossless)
        return 4;
    return features->has_alpha ? 1 : 0;
}

std::expected<Decoded, std::string> webp_decode_reduced(Bytes bytes, ImageSize target)
{
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config) || WebPGetFeatures(bytes.data(), bytes.size(), &config.input) != VP8_STATUS_OK)
        return std::unexpected(std::string("Invalid WebP data"));
    if (auto fits = check_allowance(std::uint32_t(config.input.width), std::uint32_t(config.input.height), 4); !fits)
        return std::unexpected(fits.error());
    const PixelLayout layout = config.input.has_alpha ? PixelLayout::rgba8 : PixelLayout::rgb8;
    auto image = allocate_image(target.width, target.height, layout);
    if (!image)
        return std::unexpected(image.error());
    // The decoder's own scaler averages areas as it goes.
    config.options.use_scaling = 1;
    config.options.scaled_width = int(target.width);
    config.options.scaled_height = int(target.height);
    config.output.colorspace = layout == PixelLayout::rgba8 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image->bytes.data();
    config.output.u.RGBA.stride = int(target.width * bytes_per_pixel(layout));
    config.output.u.RGBA.size = image->bytes.size();
    const VP8StatusCode status = WebPDecode(bytes.data(), bytes.size(), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return std::unexpected(std::string("WebP decoding failed"));
    return Decoded { std::move(*image), orientation_of(bytes) };
}

}
