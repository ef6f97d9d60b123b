#include "image/resize.h"

#include "heal/heal_images_support.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::image {
namespace {

    // Busy content in every channel, alpha included: hard steps between 0 and
    // 255 make the Lanczos lobes overshoot, so the clamping shows, and the
    // noise keeps every tap's weight visible in the bytes.
    RgbaImage busy(std::uint32_t w, std::uint32_t h)
    {
        RgbaImage image { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4) };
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

    std::uint64_t hash_of(const RgbaImage& image)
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
            const RgbaImage out = resize_rgba(busy(c.sw, c.sh), c.w, c.h, c.filter);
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
        RgbaImage flat { 50, 30, std::vector<std::uint8_t>(50 * 30 * 4) };
        for (std::size_t i = 0; i < flat.pixels.size(); i += 4) {
            flat.pixels[i] = 200;
            flat.pixels[i + 1] = 17;
            flat.pixels[i + 2] = 255;
            flat.pixels[i + 3] = 99;
        }
        for (ResizeFilter filter : { ResizeFilter::lanczos3, ResizeFilter::triangle }) {
            const RgbaImage out = resize_rgba(flat, 23, 71, filter);
            for (std::size_t i = 0; i < out.pixels.size(); i += 4)
                ASSERT_EQ((std::vector<int> { out.pixels[i], out.pixels[i + 1], out.pixels[i + 2], out.pixels[i + 3] }),
                    (std::vector<int> { 200, 17, 255, 99 }))
                    << "pixel " << i / 4;
        }
        // The same size comes back untouched; an empty or short raster gives a
        // transparent one of the asked size; a zero size counts as one.
        const RgbaImage same = busy(8, 8);
        EXPECT_EQ(resize_rgba(same, 8, 8, ResizeFilter::lanczos3), same);
        EXPECT_EQ(resize_rgba(RgbaImage {}, 3, 2, ResizeFilter::lanczos3), RgbaImage::blank(3, 2));
        EXPECT_EQ(resize_rgba(RgbaImage { 4, 4, std::vector<std::uint8_t>(10) }, 2, 2, ResizeFilter::lanczos3),
            RgbaImage::blank(2, 2));
        const RgbaImage dot = resize_rgba(same, 0, 0, ResizeFilter::lanczos3);
        EXPECT_EQ(dot.width, 1u);
        EXPECT_EQ(dot.height, 1u);
    }

}
}
