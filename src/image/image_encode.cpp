#include "image/image_encode.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace orvane::image {

namespace {

    using pixels::EncodedImage;

    bool is_float(decode::PixelLayout layout)
    {
        return layout == decode::PixelLayout::rgb_f32 || layout == decode::PixelLayout::rgba_f32;
    }

    std::size_t sample_bytes(decode::PixelLayout layout)
    {
        const std::size_t channels = decode::channel_count(layout);
        return channels == 0 ? 0 : decode::bytes_per_pixel(layout) / channels;
    }

    bool holds_pixels(const decode::DecodedImage& image)
    {
        return image.width != 0 && image.height != 0 && decode::channel_count(image.layout) != 0
            && image.bytes.size()
            >= std::size_t(image.width) * image.height * decode::bytes_per_pixel(image.layout);
    }

    // Float samples as 16-bit words: clamped to 0..1, scaled, rounded.
    decode::DecodedImage float_to_words(const decode::DecodedImage& image)
    {
        const std::size_t channels = decode::channel_count(image.layout);
        const std::size_t n = std::size_t(image.width) * image.height * channels;
        decode::DecodedImage out { image.width, image.height,
            channels == 4 ? decode::PixelLayout::rgba16 : decode::PixelLayout::rgb16,
            std::vector<std::uint8_t>(n * 2) };
        for (std::size_t i = 0; i < n; ++i) {
            float v;
            std::memcpy(&v, &image.bytes[i * 4], 4);
            const float clamped = v > 0.0F ? std::min(v, 1.0F) : 0.0F;
            const auto word = std::uint16_t(std::lround(clamped * 65535.0F));
            std::memcpy(&out.bytes[i * 2], &word, 2);
        }
        return out;
    }

    pixels::RasterView raster_of(const decode::DecodedImage& image)
    {
        const std::size_t channels = decode::channel_count(image.layout);
        return { image.width, image.height, std::uint32_t(channels), std::uint32_t(sample_bytes(image.layout) * 8),
            is_float(image.layout) ? pixels::SampleKind::floating_point : pixels::SampleKind::unsigned_integer,
            image.bytes };
    }

    pixels::RgbaImage as_rgba(const decode::DecodedImage& image)
    {
        return pixels::RgbaImage { image.width, image.height, image.bytes };
    }
}

std::expected<EncodedImage, std::string> encode_png_image(const decode::DecodedImage& image)
{
    if (image.layout == decode::PixelLayout::rgba8 || !holds_pixels(image))
        return pixels::encode_png(
            image.layout == decode::PixelLayout::rgba8 ? as_rgba(image) : decode::to_rgba8(image));
    return pixels::encode_png_raster(raster_of(is_float(image.layout) ? float_to_words(image) : image));
}

std::expected<EncodedImage, std::string> encode_tiff_image(const decode::DecodedImage& image)
{
    if (image.layout == decode::PixelLayout::rgba8 || !holds_pixels(image))
        return pixels::encode_tiff(
            image.layout == decode::PixelLayout::rgba8 ? as_rgba(image) : decode::to_rgba8(image));
    return pixels::encode_tiff_raster(raster_of(image));
}

}
