#include "image/image_encode.h"

#include "decode/image_decode.h"

#include <gtest/gtest.h>

#include <cstring>

namespace orvane::image {
namespace {

    // A 3 × 2 raster whose every sample differs, with low and high bytes
    // apart in 16-bit layouts so a byte-order slip shows.
    decode::DecodedImage sample_raster(decode::PixelLayout layout)
    {
        const std::size_t n = 3 * 2 * decode::channel_count(layout);
        const std::size_t size = decode::bytes_per_pixel(layout) / decode::channel_count(layout);
        decode::DecodedImage image { 3, 2, layout, std::vector<std::uint8_t>(n * size) };
        for (std::size_t k = 0; k < n; ++k) {
            if (size == 1) {
                image.bytes[k] = std::uint8_t(17 + k * 9);
            } else if (size == 2) {
                const auto word = std::uint16_t(258 + k * 2741);
                std::memcpy(&image.bytes[k * 2], &word, 2);
            } else {
                const float value = float(k) / float(n - 1);
                std::memcpy(&image.bytes[k * 4], &value, 4);
            }
        }
        return image;
    }

    TEST(ImageEncode, PngAndTiffKeepEveryLayoutAndDepth)
    {
        using Encoder = std::expected<pixels::EncodedImage, std::string> (*)(const decode::DecodedImage&);
        struct Format {
            const char* name;
            Encoder encode;
        } formats[] = { { "png", encode_png_image }, { "tiff", encode_tiff_image } };
        const decode::PixelLayout layouts[] = { decode::PixelLayout::grey8, decode::PixelLayout::grey_alpha8,
            decode::PixelLayout::rgb8, decode::PixelLayout::rgba8, decode::PixelLayout::grey16,
            decode::PixelLayout::grey_alpha16, decode::PixelLayout::rgb16, decode::PixelLayout::rgba16 };
        for (const auto& format : formats)
            for (decode::PixelLayout layout : layouts) {
                const decode::DecodedImage image = sample_raster(layout);
                auto encoded = format.encode(image);
                ASSERT_TRUE(encoded) << format.name << " " << int(layout) << ": " << encoded.error();
                auto decoded = decode::decode_image_bytes(*encoded);
                ASSERT_TRUE(decoded) << format.name << " " << int(layout) << ": " << decoded.error();
                EXPECT_EQ(decoded->layout, layout) << format.name;
                EXPECT_EQ(decoded->bytes, image.bytes) << format.name << " " << int(layout);
            }
    }

    TEST(ImageEncode, FloatRastersBecomeSixteenBitPngButStayFloatInTiff)
    {
        decode::DecodedImage image { 2, 1, decode::PixelLayout::rgb_f32, std::vector<std::uint8_t>(24) };
        const float values[] = { -0.5F, 0.0F, 0.5F, 1.0F, 2.0F, 0.25F };
        std::memcpy(image.bytes.data(), values, sizeof values);

        auto png = decode::decode_image_bytes(*encode_png_image(image));
        ASSERT_TRUE(png) << png.error();
        EXPECT_EQ(png->layout, decode::PixelLayout::rgb16);
        std::vector<std::uint16_t> words(6);
        std::memcpy(words.data(), png->bytes.data(), 12);
        EXPECT_EQ(words, (std::vector<std::uint16_t> { 0, 0, 32768, 65535, 65535, 16384 }));

        auto tiff = encode_tiff_image(image);
        ASSERT_TRUE(tiff) << tiff.error();
        auto back = decode::decode_image_bytes(*tiff);
        ASSERT_TRUE(back) << back.error();
        EXPECT_EQ(back->layout, decode::PixelLayout::rgb_f32);
        EXPECT_EQ(back->bytes, image.bytes);
    }

}
}
