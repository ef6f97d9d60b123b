#include "image/resize.h"

#include "heal/heal_images_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace orvane::image {
namespace {

    // Busy content in every channel, alpha included: hard steps between 0 and
    // 255 make the Lanczos lobes overshoot, so the clamping shows, and the
    // noise keeps every tap's weight visible in the bytes.
    pixels::RgbaImage busy(std::uint32_t w, std::uint32_t h)
    {
        pixels::RgbaImage image { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4) };
        std::uint32_t state = 12345;
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                state = state * 1103515245u + 12345u;
                std::uint8_t* px = &image.pixels[(std::size_t(y) * w + x) * 4];
                px[0] = ((x / 3 + y / 5) % 2) ? 255 : 0;
                px[1] = std::uint8_t(x * 255 / std::max(w - 1, 1u));
                px[2] = std::uint8_t(state >> 24);
                px[3] = std::uint8_t(y % 7 == 0 ? 0 : 128 + (state >> 28) * 8);
            }
        return image;
    }

    std::uint64_t hash_of(const pixels::RgbaImage& image)
    {
        return heal::testing::fnv1a(std::string(image.pixels.begin(), image.pixels.end()));
    }

    // The bytes of a resize are part of what batch output and combined images
    // look like: a faster pass (vectorised, banded over threads) must give
    // them unchanged. The hashes were taken from the plain two-pass form,
    // single-threaded; the large cases span many row bands.
    TEST(ResizeRgba, GivesTheSameBytesOnEveryPathAndEveryThreadCount)
    {
        struct Case {
            const char* name;
            std::uint32_t sw, sh, w, h;
            ResizeFilter filter;
            std::uint64_t expected;
        };
        const Case cases[] = {
            { "halve both ways", 64, 48, 32, 24, ResizeFilter::lanczos3, 0xe668fc504e2ada6eull },
            { "odd ratios down", 37, 23, 11, 7, ResizeFilter::lanczos3, 0xd8986e887e99752aull },
            { "enlarge", 5, 4, 13, 9, ResizeFilter::lanczos3, 0x36ce66ccde07261eull },
            { "down one way, up the other", 40, 10, 17, 31, ResizeFilter::lanczos3, 0x17ae2d69432272a2ull },
            { "height only", 21, 40, 21, 13, ResizeFilter::lanczos3, 0xd493428bdf70d510ull },
            { "width only", 40, 21, 13, 21, ResizeFilter::lanczos3, 0x3b0cd3bdcb66e14ull },
            { "triangle preview", 90, 60, 31, 20, ResizeFilter::triangle, 0x866942be8fa6512full },
            { "to one pixel", 9, 7, 1, 1, ResizeFilter::lanczos3, 0xea7da907957374aaull },
            { "many bands, reduce", 1200, 900, 517, 389, ResizeFilter::lanczos3, 0x2e2fd6f95a1a81e4ull },
            { "many bands, enlarge", 300, 200, 701, 467, ResizeFilter::lanczos3, 0x7c218c9ffabf942aull },
            { "many bands, triangle", 1000, 800, 250, 200, ResizeFilter::triangle, 0x25c570be59e1f693ull },
        };
        for (const Case& c : cases) {
            const pixels::RgbaImage out = resize_rgba(busy(c.sw, c.sh), c.w, c.h, c.filter);
            ASSERT_EQ(out.width, c.w) << c.name;
            ASSERT_EQ(out.height, c.h) << c.name;
            ASSERT_EQ(out.pixels.size(), std::size_t(c.w) * c.h * 4) << c.name;
            EXPECT_EQ(hash_of(out), c.expected) << c.name << std::hex << " got 0x" << hash_of(out);
        }
    }

    TEST(ResizeRgba, KeepsFlatColourAndHandlesDegenerateInput)
    {
        // A flat picture stays flat whatever the filter's overshoot: the weights
        // of every output sum to one.
        pixels::RgbaImage flat { 50, 30, std::vector<std::uint8_t>(50 * 30 * 4) };
        for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
            flat.pixels[i] = 200;
            flat.pixels[i + 1] = 17;
            flat.pixels[i + 2] = 255;
            flat.pixels[i + 3] = 99;
        }
        for (ResizeFilter filter : { ResizeFilter::lanczos3, ResizeFilter::triangle }) {
            const pixels::RgbaImage out = resize_rgba(flat, 23, 71, filter);
            for (std::size_t i = 0; i < out.pixels.size(); i += 4)
                ASSERT_EQ((std::vector<int> { out.pixels[i], out.pixels[i + 1], out.pixels[i + 2], out.pixels[i + 3] }),
                    (std::vector<int> { 200, 17, 255, 99 }))
                    << "pixel " << i / 4;
        }
        // The same size comes back untouched; an empty or short raster gives a
        // transparent one of the asked size; a zero size counts as one.
        const pixels::RgbaImage same = busy(8, 8);
        EXPECT_EQ(resize_rgba(same, 8, 8, ResizeFilter::lanczos3), same);
        EXPECT_EQ(
            resize_rgba(pixels::RgbaImage {}, 3, 2, ResizeFilter::lanczos3), pixels::RgbaImage::blank(3, 2));
        EXPECT_EQ(resize_rgba(pixels::RgbaImage { 4, 4, std::vector<std::uint8_t>(10) }, 2, 2,
                      ResizeFilter::lanczos3),
            pixels::RgbaImage::blank(2, 2));
        const pixels::RgbaImage dot = resize_rgba(same, 0, 0, ResizeFilter::lanczos3);
        EXPECT_EQ(dot.width, 1u);
        EXPECT_EQ(dot.height, 1u);
    }

    // A raster of `layout` whose sample k is `value(k)`, stored natively.
    decode::DecodedImage raster(std::uint32_t w, std::uint32_t h, decode::PixelLayout layout,
        const std::function<double(std::size_t)>& value)
    {
        decode::DecodedImage image { w, h, layout,
            std::vector<std::uint8_t>(std::size_t(w) * h * decode::bytes_per_pixel(layout)) };
        const std::size_t samples = std::size_t(w) * h * decode::channel_count(layout);
        const std::size_t size = decode::bytes_per_pixel(layout) / decode::channel_count(layout);
        for (std::size_t k = 0; k < samples; ++k) {
            if (size == 1) {
                image.bytes[k] = std::uint8_t(value(k));
            } else if (size == 2) {
                const auto word = std::uint16_t(value(k));
                std::memcpy(&image.bytes[k * 2], &word, 2);
            } else {
                const auto f = float(value(k));
                std::memcpy(&image.bytes[k * 4], &f, 4);
            }
        }
        return image;
    }

    std::vector<std::uint16_t> words(const decode::DecodedImage& image)
    {
        std::vector<std::uint16_t> out(image.bytes.size() / 2);
        std::memcpy(out.data(), image.bytes.data(), out.size() * 2);
        return out;
    }

    // Channel `c` of a raster as a one-channel raster of the same depth.
    decode::DecodedImage channel(const decode::DecodedImage& image, std::size_t c, decode::PixelLayout single)
    {
        const std::size_t channels = decode::channel_count(image.layout);
        const std::size_t size = decode::bytes_per_pixel(image.layout) / channels;
        decode::DecodedImage out { image.width, image.height, single, {} };
        for (std::size_t i = 0; i < std::size_t(image.width) * image.height; ++i)
            out.bytes.insert(out.bytes.end(), image.bytes.begin() + std::ptrdiff_t((i * channels + c) * size),
                image.bytes.begin() + std::ptrdiff_t((i * channels + c + 1) * size));
        return out;
    }

    // Golden 16-bit results on tiny inputs, worked out apart from this code
    // (by hand for the two taps of 0.5, in double precision for the Lanczos
    // rows); each row would come out wrong if the samples were clamped to
    // 255, rounded as 8-bit, or read with the wrong stride.
    TEST(ResizeImage, SixteenBitGoldenValues)
    {
        struct Case {
            const char* name;
            std::uint32_t sw, sh;
            std::vector<std::uint16_t> in;
            decode::PixelLayout layout;
            std::uint32_t w, h;
            ResizeFilter filter;
            std::vector<std::uint16_t> expected;
        };
        const Case cases[] = {
            // Two taps of 0.5 each: 32767.5 rounds away from zero.
            { "halve a ramp", 2, 1, { 0, 65535 }, decode::PixelLayout::grey16, 1, 1, ResizeFilter::triangle,
                { 32768 } },
            { "halve grey and alpha", 2, 1, { 1, 65535, 4, 65534 }, decode::PixelLayout::grey_alpha16, 1, 1,
                ResizeFilter::triangle, { 3, 65535 } },
            // The lobes overshoot past both ends: clamped into 0..65535.
            { "enlarge a step", 2, 1, { 0, 65535 }, decode::PixelLayout::grey16, 4, 1, ResizeFilter::lanczos3,
                { 0, 15261, 50274, 65535 } },
            { "1 x 1 to 2 x 2", 1, 1, { 1000, 2000, 3000 }, decode::PixelLayout::rgb16, 2, 2,
                ResizeFilter::lanczos3,
                { 1000, 2000, 3000, 1000, 2000, 3000, 1000, 2000, 3000, 1000, 2000, 3000 } },
            { "3 x 3 to 2 x 2", 3, 3, { 0, 10000, 20000, 30000, 40000, 50000, 60000, 65535, 5 },
                decode::PixelLayout::grey16, 2, 2, ResizeFilter::lanczos3, { 10676, 29391, 57076, 33622 } },
        };
        for (const Case& c : cases) {
            decode::DecodedImage in { c.sw, c.sh, c.layout, std::vector<std::uint8_t>(c.in.size() * 2) };
            std::memcpy(in.bytes.data(), c.in.data(), in.bytes.size());
            const decode::DecodedImage out = resize_image(in, c.w, c.h, c.filter);
            EXPECT_EQ(out.layout, c.layout) << c.name;
            EXPECT_EQ(out.width, c.w) << c.name;
            EXPECT_EQ(out.height, c.h) << c.name;
            EXPECT_EQ(words(out), c.expected) << c.name;
        }
    }

    // Every layout goes through the same per-channel sums: the four lanes of
    // RGBA, the pairs of grey with alpha and a single grey channel must give
    // each channel the bytes it gets alone; 8-bit RGBA matches resize_rgba.
    TEST(ResizeImage, EveryLayoutFiltersEachChannelAlone)
    {
        struct Case {
            decode::PixelLayout layout, single;
            double scale;
        } cases[] = {
            { decode::PixelLayout::rgba16, decode::PixelLayout::grey16, 65535.0 },
            { decode::PixelLayout::rgb16, decode::PixelLayout::grey16, 65535.0 },
            { decode::PixelLayout::grey_alpha16, decode::PixelLayout::grey16, 65535.0 },
            { decode::PixelLayout::rgba8, decode::PixelLayout::grey8, 255.0 },
            { decode::PixelLayout::rgb8, decode::PixelLayout::grey8, 255.0 },
            { decode::PixelLayout::grey_alpha8, decode::PixelLayout::grey8, 255.0 },
        };
        std::uint32_t state = 777;
        auto noise = [&](std::size_t k) {
            state = state * 1103515245u + 12345u;
            return (k % 5 == 0) ? 0.0 : double(state >> 8) / double(1u << 24);
        };
        for (const auto& c : cases) {
            const decode::DecodedImage in
                = raster(29, 17, c.layout, [&](std::size_t k) { return std::floor(noise(k) * c.scale); });
            for (ResizeFilter filter : { ResizeFilter::lanczos3, ResizeFilter::triangle }) {
                const decode::DecodedImage out = resize_image(in, 11, 40, filter);
                ASSERT_EQ(out.layout, c.layout);
                for (std::size_t ch = 0; ch < decode::channel_count(c.layout); ++ch)
                    EXPECT_EQ(channel(out, ch, c.single).bytes, resize_image(channel(in, ch, c.single), 11, 40, filter).bytes)
                        << int(c.layout) << " channel " << ch;
            }
        }
        const pixels::RgbaImage rgba = busy(37, 23);
        EXPECT_EQ(resize_image(decode::from_rgba8(rgba), 11, 7, ResizeFilter::lanczos3).bytes,
            resize_rgba(rgba, 11, 7, ResizeFilter::lanczos3).pixels);
    }

    TEST(ResizeImage, FloatSamplesAreNeitherRoundedNorClamped)
    {
        // A step from 0 to 4 (beyond the displayable 1): the lobes' overshoot
        // stays, below 0 and above 4, and the flat parts keep fractions.
        const decode::DecodedImage in
            = raster(2, 1, decode::PixelLayout::rgb_f32, [](std::size_t k) { return k < 3 ? 0.25 : 4.0; });
        const decode::DecodedImage out = resize_image(in, 6, 1, ResizeFilter::lanczos3);
        ASSERT_EQ(out.layout, decode::PixelLayout::rgb_f32);
        std::vector<float> values(out.bytes.size() / 4);
        std::memcpy(values.data(), out.bytes.data(), out.bytes.size());
        EXPECT_LT(values.front(), 0.25F);
        EXPECT_GT(values.back(), 4.0F);
        EXPECT_NE(values[6], std::round(values[6]));
    }

}
}
