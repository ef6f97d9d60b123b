#include "pixels/still_encoders.h"

#include "image/image_encode.h"
#include "paths.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>

namespace orvane::pixels {
namespace {

    namespace fs = std::filesystem;
    using Bytes = std::vector<std::uint8_t>;

    // The encoders' output for these images was recorded once; any change to
    // an encoder's settings, its row handling or the library call order shows
    // as a difference here, even where a decoder would read the same pixels.
    fs::path recorded_path(const std::string& name)
    {
        return fs::path(orvane::testing::fixtures_dir()) / "pixels" / "encoded" / name;
    }

    Bytes read_recorded(const std::string& name)
    {
        std::ifstream in(recorded_path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    void expect_recorded_bytes(const std::string& name, const std::expected<Bytes, std::string>& encoded)
    {
        ASSERT_TRUE(encoded) << name << ": " << encoded.error();
        const Bytes recorded = read_recorded(name);
        ASSERT_FALSE(recorded.empty()) << name << ": no recorded bytes at " << recorded_path(name);
        EXPECT_EQ(encoded->size(), recorded.size()) << name;
        auto mismatch = std::mismatch(encoded->begin(), encoded->end(), recorded.begin(), recorded.end());
        EXPECT_TRUE(mismatch.first == encoded->end() && mismatch.second == recorded.end())
            << name << ": first difference at byte " << (mismatch.first - encoded->begin());
    }

    // 5 × 3 with every colour different, alpha from 0 (kept apart by GIF) to 255.
    RgbaImage translucent_image()
    {
        RgbaImage image = RgbaImage::blank(5, 3);
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = std::uint8_t(i * 37 + 11);
        for (std::size_t p = 0; p < 15; ++p)
            image.pixels[p * 4 + 3] = std::uint8_t(p % 5 == 0 ? 0 : p * 18);
        return image;
    }

    // 4 × 4 opaque, two flat colours and a ramp, as a desktop crop looks.
    RgbaImage opaque_image()
    {
        RgbaImage image = RgbaImage::blank(4, 4);
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 4; ++x) {
                std::uint8_t* px = &image.pixels[(std::size_t(y) * 4 + x) * 4];
                px[0] = y < 2 ? 30 : std::uint8_t(x * 60);
                px[1] = y < 2 ? 144 : std::uint8_t(255 - x * 60);
                px[2] = y < 2 ? 255 : 80;
                px[3] = 255;
            }
        return image;
    }

    TEST(RecordedEncodings, RgbaEncodersWriteTheRecordedBytes)
    {
        using Encode = std::function<std::expected<Bytes, std::string>(const RgbaImage&)>;
        const struct {
            const char* name;
            Encode encode;
        } encoders[] = {
            { "png", [](const auto& image) { return encode_png(image); } },
            { "tiff", [](const auto& image) { return encode_tiff(image); } },
            { "bmp", [](const auto& image) { return encode_bmp(image); } },
            { "gif", [](const auto& image) { return encode_gif(image); } },
            { "jpg", [](const auto& image) { return encode_jpeg(image, 90); } },
            { "low.jpg", [](const auto& image) { return encode_jpeg(image, 20); } },
            { "webp", [](const auto& image) { return encode_webp(image, 80.0f); } },
        };
        const struct {
            const char* name;
            RgbaImage image;
        } images[] = { { "translucent", translucent_image() }, { "opaque", opaque_image() } };
        for (const auto& image : images)
            for (const auto& encoder : encoders)
                expect_recorded_bytes(std::string("rgba-") + image.name + "." + encoder.name, encoder.encode(image.image));
    }

    // 3 × 2 of the layout, every sample different.
    decode::DecodedImage raster(decode::PixelLayout layout)
    {
        const std::size_t channels = decode::channel_count(layout);
        const std::size_t sample = decode::bytes_per_pixel(layout) / channels;
        const std::size_t n = 3 * 2 * channels;
        decode::DecodedImage out { 3, 2, layout, Bytes(n * sample) };
        for (std::size_t k = 0; k < n; ++k) {
            if (sample == 1) {
                out.bytes[k] = std::uint8_t(23 + k * 11);
            } else if (sample == 2) {
                const auto word = std::uint16_t(301 + k * 2903);
                std::memcpy(&out.bytes[k * 2], &word, 2);
            } else {
                const float value = float(k) / float(n - 2) - 0.05F;
                std::memcpy(&out.bytes[k * 4], &value, 4);
            }
        }
        return out;
    }

    TEST(RecordedEncodings, LayoutEncodersWriteTheRecordedBytes)
    {
        using decode::PixelLayout;
        const struct {
            const char* name;
            PixelLayout layout;
        } layouts[] = {
            { "grey8", PixelLayout::grey8 },
            { "grey_alpha8", PixelLayout::grey_alpha8 },
            { "rgb8", PixelLayout::rgb8 },
            { "rgba8", PixelLayout::rgba8 },
            { "grey16", PixelLayout::grey16 },
            { "grey_alpha16", PixelLayout::grey_alpha16 },
            { "rgb16", PixelLayout::rgb16 },
            { "rgba16", PixelLayout::rgba16 },
            { "rgb_f32", PixelLayout::rgb_f32 },
            { "rgba_f32", PixelLayout::rgba_f32 },
        };
        for (const auto& layout : layouts) {
            const decode::DecodedImage source = raster(layout.layout);
            expect_recorded_bytes(std::string("layout-") + layout.name + ".png", image::encode_png_image(source));
            expect_recorded_bytes(std::string("layout-") + layout.name + ".tiff", image::encode_tiff_image(source));
        }
    }


    TEST(StillEncoders, PngKeepsEveryPixelAndAlpha)
    {
        RgbaImage image = RgbaImage::blank(5, 3);
        for (std::size_t i = 0; i < image.pixels.size(); ++i)
            image.pixels[i] = std::uint8_t(i * 37 + 5);
        auto encoded = encode_png(image);
        ASSERT_TRUE(encoded) << encoded.error();
        png_image decoded {};
        decoded.version = PNG_IMAGE_VERSION;
        ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, encoded->data(), encoded->size()));
        decoded.format = PNG_FORMAT_RGBA;
        std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
        ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr));
        EXPECT_EQ(decoded.width, 5u);
        EXPECT_EQ(pixels, image.pixels);
    }

    // Every sample read back as written, through libpng: an opaque picture
    // stored without its alpha comes back opaque, one translucent pixel keeps
    // the alpha channel, and noise too large for one IDAT chunk spans several.
    TEST(StillEncoders, PngRoundTripsEveryPixel)
    {
        auto filled = [](std::uint32_t w, std::uint32_t h, const std::function<std::uint8_t(std::size_t)>& sample) {
            RgbaImage image = RgbaImage::blank(w, h);
            for (std::size_t i = 0; i < image.pixels.size(); ++i)
                image.pixels[i] = i % 4 == 3 ? 255 : sample(i);
            return image;
        };
        std::minstd_rand noise(5);
        RgbaImage one_translucent = opaque_image();
        one_translucent.pixels[4 * 9 + 3] = 254;
        const struct {
            const char* name;
            RgbaImage image;
            bool has_alpha;
        } cases[] = {
            { "opaque ramp", opaque_image(), false },
            { "one translucent pixel", one_translucent, true },
            { "one row", filled(7, 1, [](std::size_t i) { return std::uint8_t(i * 29); }), false },
            { "one column", filled(1, 9, [](std::size_t i) { return std::uint8_t(250 - i * 13); }), false },
            { "noise over several chunks", filled(700, 600, [&](std::size_t) { return std::uint8_t(noise()); }), false },
        };
        for (const auto& c : cases) {
            for (PngCompression compression : { PngCompression::file, PngCompression::quick }) {
                SCOPED_TRACE(compression == PngCompression::file ? "file compression" : "quick compression");
                auto encoded = encode_png(c.image, compression);
                ASSERT_TRUE(encoded) << c.name << ": " << encoded.error();
                png_image decoded {};
                decoded.version = PNG_IMAGE_VERSION;
                ASSERT_TRUE(png_image_begin_read_from_memory(&decoded, encoded->data(), encoded->size())) << c.name;
                EXPECT_EQ((decoded.format & PNG_FORMAT_FLAG_ALPHA) != 0, c.has_alpha) << c.name;
                decoded.format = PNG_FORMAT_RGBA;
                std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(decoded));
                ASSERT_TRUE(png_image_finish_read(&decoded, nullptr, pixels.data(), 0, nullptr)) << c.name << ": "
                                                                                               << decoded.message;
                EXPECT_EQ(decoded.width, c.image.width) << c.name;
                EXPECT_EQ(decoded.height, c.image.height) << c.name;
                EXPECT_TRUE(pixels == c.image.pixels) << c.name;
            }
        }
    }

    TEST(StillEncoders, WebpQualityIsClamped)
    {
        RgbaImage image = RgbaImage::blank(64, 64);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = 90, image.pixels[i + 3] = 255;
        // A bright diagonal, so the quality has detail to spend bits on.
        for (std::size_t x = 0; x < 64; ++x)
            image.pixels[(x * 64 + x) * 4] = std::uint8_t(x * 4);
        EXPECT_EQ(encode_webp(image, 0.0f), encode_webp(image, 1.0f));
        EXPECT_EQ(encode_webp(image, 250.0f), encode_webp(image, 100.0f));
        EXPECT_NE(encode_webp(image, 1.0f), encode_webp(image, 100.0f));
    }

}
}
