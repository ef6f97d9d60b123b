#include "image/combine/combine.h"
#include "image/combine/combine_layout.h"
#include "image/combine/combine_render.h"
#include "library/capture_file.h"
#include "json/value.h"

#include "image/image_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace orvane::image {
namespace {

    CombineOpts opts(std::string direction, std::string size_match)
    {
        CombineOpts o;
        o.direction = std::move(direction);
        o.size_match = std::move(size_match);
        return o;
    }

    using testing::solid;

    std::array<std::uint8_t, 4> at(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
    {
        const auto* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
        return { p[0], p[1], p[2], p[3] };
    }

    TEST(CombineOptions, DecodeObjectsAndArraysStrictly)
    {
        struct Case {
            const char* json;
            const char* error; // empty: decodes
        } cases[] = {
            { R"({"direction":"tile","size_match":"value","target":5,"other":[1]})", "" },
            { R"(["vertical","first"])", "" },
            { R"({"size_match":"first"})", "missing field `direction`" },
            { R"({"direction":"vertical"})", "missing field `size_match`" },
            { R"(["vertical"])", "invalid length 1, expected struct CombineOpts with 11 elements" },
            { R"(["v","f",0,0,0,0,"",0,"",0,0,0])", "invalid length 12, expected fewer elements in array" },
            { R"({"direction":"v","size_match":"f","margin":1.5})", "invalid type: floating point `1.5`, expected u32" },
            { R"({"direction":"v","size_match":"f","margin":-1})", "invalid value: integer `-1`, expected u32" },
            { R"("vertical")", "invalid type: string \"vertical\", expected struct CombineOpts" },
        };
        for (const auto& c : cases) {
            auto value = json::parse(c.json);
            ASSERT_TRUE(value) << c.json;
            auto decoded = combine_opts_from_value(*value);
            if (*c.error == 0)
                EXPECT_TRUE(decoded) << c.json << ": " << decoded.error();
            else
                EXPECT_EQ(decoded ? std::string("decoded") : decoded.error(), c.error) << c.json;
        }
        auto tiles = combine_opts_from_value(*json::parse(R"({"direction":"tile","size_match":"value","target":5})"));
        EXPECT_EQ(tiles->target, 5u);
        EXPECT_EQ(tiles->bg, "");
    }

    TEST(CombineLayout, MatchedSizesAndCanvas)
    {
        const std::vector<ImageSize> three { { 800, 600 }, { 400, 400 }, { 1000, 500 } };
        struct Case {
            CombineOpts o;
            std::vector<ImageSize> sizes;
            std::vector<ImageSize> matched;
            ImageSize canvas;
        };
        auto with = [](CombineOpts o, auto change) {
            change(o);
            return o;
        };
        std::vector<Case> cases = {
            { with(opts("vertical", "first"), [](auto& o) { o.margin = 10, o.spacing = 5; }), three,
                { { 800, 600 }, { 800, 800 }, { 800, 400 } }, { 820, 1830 } },
            { opts("horizontal", "value"), three, { { 1, 1 }, { 1, 1 }, { 2, 1 } }, { 4, 1 } },
            { with(opts("vertical", "original"), [](auto& o) { o.overlap = 1000; }), { { 10, 300 }, { 10, 400 } },
                { { 10, 300 }, { 10, 400 } }, { 10, 401 } },
            { with(opts("vertical", "original"), [](auto& o) { o.spacing = 4, o.overlap = 10; }),
                { { 10, 20 }, { 10, 20 } }, { { 10, 20 }, { 10, 20 } }, { 10, 34 } },
            { opts("tile", "first"), std::vector<ImageSize>(5, { 10, 10 }), std::vector<ImageSize>(5, { 10, 10 }),
                { 30, 20 } },
            { with(opts("tile", "first"), [](auto& o) { o.tile_cols = 8; }), { { 10, 5 }, { 3, 3 } },
                { { 10, 5 }, { 10, 5 } }, { 80, 5 } },
            { opts("Vertical", "original"), { { 10, 5 }, { 30, 30 } }, { { 10, 5 }, { 10, 5 } }, { 20, 5 } },
        };
        for (const auto& c : cases) {
            auto matched = combine_match_sizes(c.sizes, c.o);
            EXPECT_EQ(matched, c.matched) << c.o.direction << "/" << c.o.size_match;
            EXPECT_EQ(combine_layout(matched, c.o), c.canvas) << c.o.direction << "/" << c.o.size_match;
        }
        EXPECT_EQ(combine_layout({}, opts("vertical", "first")), (ImageSize { 1, 1 }));
        const std::vector<ImageSize> wide { { 2000, 1500 }, { 2000, 1500 } };
        auto row = opts("horizontal", "original");
        row.margin = 500;
        EXPECT_FLOAT_EQ(combine_preview_scale(wide, row, 1000), 0.25F);
        EXPECT_FLOAT_EQ(combine_preview_scale(wide, row, 5000), 1.0F);
        EXPECT_FLOAT_EQ(combine_preview_scale(wide, row, 0), 1.0F);
    }

    TEST(CombineRender, OverlapOrderAndTrimming)
    {
        const auto red = solid(100, 100, { 255, 0, 0, 255 });
        auto blue = solid(100, 100, { 0, 0, 255, 255 });
        // Column 10 of the second input is green, to see where it was cut.
        for (std::uint32_t y = 0; y < 100; ++y)
            blue.pixels[(std::size_t(y) * 100 + 10) * 4 + 1] = 255;
        auto row = opts("horizontal", "original");
        row.overlap = 20;
        struct Case {
            const char* top;
            std::array<std::uint8_t, 4> at_85;
            std::array<std::uint8_t, 4> at_90;
        } cases[] = {
            { "later", { 0, 0, 255, 255 }, { 0, 255, 255, 255 } },
            { "earlier", { 255, 0, 0, 255 }, { 255, 0, 0, 255 } },
            { "both", { 255, 0, 0, 255 }, { 0, 255, 255, 255 } },
        };
        for (const auto& c : cases) {
            row.overlap_top = c.top;
            auto canvas = combine_render({ red, blue }, row);
            ASSERT_EQ(canvas.width, 180u) << c.top;
            EXPECT_EQ(at(canvas, 85, 50), c.at_85) << c.top;
            EXPECT_EQ(at(canvas, 90, 50), c.at_90) << c.top;
            EXPECT_EQ(at(canvas, 179, 50), (std::array<std::uint8_t, 4> { 0, 0, 255, 255 })) << c.top;
        }
        EXPECT_EQ(combine_render({}, row), RgbaImage::blank(1, 1));
    }

    TEST(CombineRender, CornersBackgroundAndPlacementOnTinyInputs)
    {
        auto wide = solid(200, 100, { 9, 9, 9, 255 });
        round_corners(wide, 100);
        EXPECT_EQ(at(wide, 0, 0)[3], 0);
        EXPECT_EQ(at(wide, 50, 50)[3], 255);
        auto square = solid(100, 100, { 9, 9, 9, 255 });
        round_corners(square, 1);
        EXPECT_EQ(square, solid(100, 100, { 9, 9, 9, 255 }));
        // 3 × 3 with roundness 100: r = 1, only the four corners change.
        auto tiny = solid(3, 3, { 1, 2, 3, 200 });
        round_corners(tiny, 100);
        std::vector<std::uint8_t> alphas;
        for (std::size_t i = 3; i < tiny.pixels.size(); i += 4)
            alphas.push_back(tiny.pixels[i]);
        EXPECT_EQ(alphas, (std::vector<std::uint8_t> { 0, 200, 0, 200, 200, 200, 0, 200, 0 }));

        struct Bg {
            const char* bg;
            std::uint32_t opacity;
            std::array<std::uint8_t, 4> rgba;
        } backgrounds[] = {
            { "#3b82f6", 50, { 59, 130, 246, 128 } },
            { "transparent", 100, { 0, 0, 0, 0 } },
            { "#gg0000", 100, { 0, 0, 0, 255 } },
            { "white", 100, { 255, 255, 255, 255 } },
            { "#FFF", 100, { 0, 0, 0, 255 } },
        };
        for (const auto& b : backgrounds) {
            auto o = opts("vertical", "original");
            o.bg = b.bg;
            o.bg_opacity = b.opacity;
            EXPECT_EQ(combine_background(o), b.rgba) << b.bg;
        }

        // 2 × 1 over 1 × 1 with margin 1: the narrow input sits at x = 1
        // (the odd pixel left on the right), a half-transparent pixel blends.
        auto column = opts("vertical", "original");
        column.margin = 1;
        column.bg = "#000000";
        column.bg_opacity = 100;
        auto canvas = combine_render({ solid(2, 1, { 200, 100, 0, 255 }), solid(1, 1, { 255, 255, 255, 128 }) }, column);
        ASSERT_EQ(canvas.width, 4u);
        ASSERT_EQ(canvas.height, 4u);
        std::vector<std::uint8_t> expected = {
            0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, //
            0, 0, 0, 255, 200, 100, 0, 255, 200, 100, 0, 255, 0, 0, 0, 255, //
            0, 0, 0, 255, 128, 128, 128, 255, 0, 0, 0, 255, 0, 0, 0, 255, //
            0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, //
        };
        EXPECT_EQ(canvas.pixels, expected);
    }

    TEST(CombineInputs, PreviewCacheDecodesOncePerFileVersionAndNamesFailures)
    {
        const auto folder = std::filesystem::temp_directory_path() / ("combine-cache-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        std::vector<std::string> paths;
        for (int i = 0; i < 3; ++i) {
            auto png = pixels::encode_png(solid(8, 8, { std::uint8_t(i), 0, 0, 255 }));
            paths.push_back((folder / ("in" + std::to_string(i) + ".png")).string());
            std::ofstream(paths.back(), std::ios::binary).write(reinterpret_cast<const char*>(png->data()), std::streamsize(png->size()));
        }
        const std::vector<ImageSize> matched(3, { 8, 8 });
        CombinePreviewCache cache;
        ASSERT_TRUE(cache.load(paths, matched, 0.5F));
        auto again = cache.load(paths, matched, 0.5F);
        ASSERT_TRUE(again);
        EXPECT_EQ(cache.decodes(), 3u);
        EXPECT_EQ((*again)[0].width, 4u);
        // A file touched since decodes again, alone.
        std::filesystem::last_write_time(paths[1], std::filesystem::last_write_time(paths[1]) + std::chrono::seconds(5));
        ASSERT_TRUE(cache.load(paths, matched, 0.5F));
        EXPECT_EQ(cache.decodes(), 4u);
        // A 1-pixel side at a quarter stays 1 pixel.
        auto thin = cache.load({ paths[0] }, { { 1, 8 } }, 0.25F);
        ASSERT_TRUE(thin);
        EXPECT_EQ((*thin)[0].width, 1u);
        // The fiftieth entry empties the cache before it goes in.
        for (std::uint32_t i = 0; cache.size() < 49; ++i)
            ASSERT_TRUE(cache.load({ paths[0] }, { { 8 + i, 8 } }, 1.0F));
        ASSERT_TRUE(cache.load({ paths[0] }, { { 200, 8 } }, 1.0F));
        EXPECT_EQ(cache.size(), 1u);

        std::ofstream(paths[1], std::ios::binary) << "broken";
        auto failed = cache.load(paths, matched, 0.75F);
        ASSERT_FALSE(failed);
        EXPECT_TRUE(failed.error().starts_with(paths[1] + ": ")) << failed.error();
        std::filesystem::remove_all(folder);
    }

    TEST(CombineInputs, OutputExtensionFamilies)
    {
        struct Case {
            const char* path;
            const char* ext;
        } cases[] = { { "a.JPE", "jpg" }, { "a.WebP", "webp" }, { "a.gif", "png" }, { "a.bmp", "png" },
            { "a.jxl", "png" }, { "a", "png" }, { "b.jfif", "jpg" } };
        for (const auto& c : cases)
            EXPECT_EQ(combine_output_ext(c.path), c.ext) << c.path;
        EXPECT_TRUE(combine_same_ext({ "a.jpg", "b.jpeg" }, "jpg"));
        EXPECT_FALSE(combine_same_ext({ "a.jpg", "b.png" }, "jpg"));
    }

}
}
