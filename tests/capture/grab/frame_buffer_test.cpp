#include "capture/grab/frame_buffer.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace orvane::capture {
namespace {

    // 3×2 BGRA pixels at a pitch of 16 bytes: 4 bytes of padding a row,
    // filled with 0xEE so that a conversion reading them shows.
    const std::vector<std::uint8_t> padded_fixture = {
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 0xEE, 0xEE, 0xEE, 0xEE, //
        21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 0xEE, 0xEE, 0xEE, 0xEE,
    };

    TEST(ImageFromBgra, ConvertsPaddedRowsSwappingBlueAndRed)
    {
        auto image = image_from_bgra(padded_fixture, 16, 3, 2);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->width, 3u);
        EXPECT_EQ(image->height, 2u);
        // Alpha is kept as it came, 0 included.
        EXPECT_EQ(image->pixels, (std::vector<std::uint8_t> { 3, 2, 1, 4, 7, 6, 5, 8, 11, 10, 9, 0, //
                                     23, 22, 21, 24, 27, 26, 25, 28, 31, 30, 29, 32 }));
    }

    // Rows of every width around the four-pixel steps the conversion takes,
    // and a whole 4K screen (large-page memory), against the pixel-by-pixel swap.
    TEST(ImageFromBgra, EveryWidthAndAWholeScreenSwapEachPixel)
    {
        for (auto [width, height] : std::vector<std::pair<std::uint32_t, std::uint32_t>> {
                 { 1, 3 }, { 4, 2 }, { 5, 2 }, { 7, 3 }, { 8, 1 }, { 13, 4 }, { 3840, 2160 } }) {
            const std::size_t pitch = std::size_t(width) * 4 + 8;
            std::vector<std::uint8_t> bytes(pitch * height);
            for (std::size_t i = 0; i < bytes.size(); ++i)
                bytes[i] = std::uint8_t(i * 31 + i / 251);
            auto image = image_from_bgra(bytes, pitch, width, height);
            ASSERT_TRUE(image) << image.error();
            ASSERT_EQ(image->pixels.size(), std::size_t(width) * height * 4);
            std::size_t wrong = 0;
            for (std::uint32_t y = 0; y < height; ++y)
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t* from = &bytes[y * pitch + x * 4];
                    const std::uint8_t* to = &image->pixels[(std::size_t(y) * width + x) * 4];
                    wrong += to[0] != from[2] || to[1] != from[1] || to[2] != from[0] || to[3] != from[3];
                }
            EXPECT_EQ(wrong, 0u) << width << "x" << height;
        }
    }

    TEST(ImageFromBgra, RefusesBuffersThatDoNotHoldEveryRow)
    {
        struct Case {
            std::size_t bytes;
            std::size_t pitch;
            std::uint32_t width, height;
            bool ok;
        } cases[] = {
            { 28, 16, 3, 2, true }, // the last row needs its pixels only
            { 27, 16, 3, 2, false },
            { 24, 8, 3, 2, false }, // pitch below width × 4
            { 0, 0, 0, 5, true }, // no pixels
        };
        for (const auto& c : cases) {
            std::vector<std::uint8_t> bytes(c.bytes, 7);
            auto image = image_from_bgra(bytes, c.pitch, c.width, c.height);
            EXPECT_EQ(image.has_value(), c.ok) << c.bytes << " bytes at pitch " << c.pitch;
            if (!c.ok) {
                EXPECT_EQ(image.error().rfind("frame buffer is too short for", 0), 0u) << image.error();
            }
        }
        auto huge = image_from_bgra({}, 0, 0xffffffffu, 0xffffffffu);
        EXPECT_FALSE(huge);
    }

    RgbaImage filled(std::uint32_t width, std::uint32_t height, std::uint8_t value)
    {
        RgbaImage image = RgbaImage::blank(width, height);
        for (std::size_t i = 0; i < image.pixels.size(); i += 4)
            image.pixels[i] = image.pixels[i + 1] = image.pixels[i + 2] = value, image.pixels[i + 3] = 255;
        return image;
    }

    void light(RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint8_t red = 10)
    {
        image.pixels[(std::size_t(y) * image.width + x) * 4] = red;
    }

    TEST(BlackTest, CountsDarkSamplesAtItsThresholds)
    {
        // 640×200: steps of 10 and 3, 64 × 67 = 4288 samples; 99.5 % dark
        // needs at most 21 bright samples.
        auto with_bright = [](int bright) {
            auto image = filled(640, 200, 9);
            for (int i = 0; i < bright; ++i)
                light(image, std::uint32_t(i % 64) * 10, std::uint32_t(i / 64) * 3);
            return is_black(image);
        };
        EXPECT_TRUE(with_bright(0));
        EXPECT_TRUE(with_bright(21));
        EXPECT_FALSE(with_bright(22));
        // A bright pixel between sample points is never seen.
        auto between = filled(640, 200, 0);
        for (std::uint32_t x = 1; x < 640; x += 10)
            light(between, x, 0, 255);
        EXPECT_TRUE(is_black(between));
        // 10 in one channel is bright; 9 in all is dark.
        EXPECT_FALSE(is_black(filled(8, 8, 10)));
        EXPECT_TRUE(is_black(filled(8, 8, 9)));
        // Narrower than 64 pixels: every pixel of the sampled rows counts.
        auto narrow = filled(20, 1, 0);
        light(narrow, 19, 0, 200);
        EXPECT_FALSE(is_black(narrow));
        // No sample at all is not black.
        EXPECT_FALSE(is_black_region(filled(4, 4, 0), 10, 10, 4, 4));
    }

    TEST(ClampToImage, KeepsAtLeastOnePixelInside)
    {
        struct Case {
            PixelRect in;
            PixelRect out;
        } cases[] = {
            { { 10, 20, 100, 50 }, { 10, 20, 100, 50 } },
            { { 5000, 10, 100, 100 }, { 1919, 10, 1, 100 } },
            { { 1900, 1070, 100, 100 }, { 1900, 1070, 20, 10 } },
            { { 0, 0, 0, 0 }, { 0, 0, 1, 1 } },
            { { 4, 4000, 0, 9 }, { 4, 1079, 1, 1 } },
        };
        for (auto& c : cases)
            EXPECT_EQ(clamp_to_image(c.in, 1920, 1080), c.out) << c.in.x << "," << c.in.y;
        // An empty image still yields a 1×1 rectangle at the origin.
        EXPECT_EQ(clamp_to_image({ 7, 7, 3, 3 }, 0, 0), (PixelRect { 0, 0, 1, 1 }));
    }

    TEST(BlackTest, CropIsBlackLooksAtTheClampedSelection)
    {
        // 100 × 2, every pixel sampled: 199 dark of 200 is black, 198 is not.
        auto row = [](int bright) {
            auto image = filled(100, 2, 0);
            for (int i = 0; i < bright; ++i)
                light(image, std::uint32_t(i), 0, 200);
            return image;
        };
        EXPECT_TRUE(crop_is_black(row(1), { 0, 0, 100, 2 }));
        EXPECT_FALSE(crop_is_black(row(2), { 0, 0, 100, 2 }));
        // A selection beyond the image samples its last column, not nothing.
        auto image = filled(8, 8, 0);
        light(image, 7, 3, 250);
        EXPECT_FALSE(crop_is_black(image, { 50, 3, 10, 1 }));
        EXPECT_TRUE(crop_is_black(image, { 50, 4, 10, 1 }));
    }

}
}
