#include "ocr/ocr_worker.h"

#include "ocr_support.h"
#include "text_fixtures.h"

#include <gtest/gtest.h>

namespace orvane::ocr {
namespace {

    // A grey image whose levels are `levels`, each on an equal share of the pixels.
    pixels::RgbaImage grey_levels(const std::vector<std::uint8_t>& levels, std::uint32_t per_level)
    {
        pixels::RgbaImage image { per_level, std::uint32_t(levels.size()), {} };
        for (auto level : levels)
            for (std::uint32_t i = 0; i < per_level; ++i)
                image.pixels.insert(image.pixels.end(), { level, level, level, 200 });
        return image;
    }

    std::uint8_t red_at(const pixels::RgbaImage& image, std::size_t row) { return image.pixels[row * image.width * 4]; }

    TEST(OcrWorker, StretchesLowContrastCropsOnly)
    {
        // Of 100 pixels, the 1st at 100 and the 99th at 180: 255 / 80 per level.
        std::vector<std::uint8_t> levels;
        levels.push_back(100);
        for (int i = 0; i < 97; ++i)
            levels.push_back(140);
        levels.push_back(180);
        levels.push_back(180);
        auto image = grey_levels(levels, 1);
        stretch_levels(image);
        EXPECT_EQ(red_at(image, 0), 0);
        EXPECT_EQ(red_at(image, 1), 128); // round(127.5) away from zero
        EXPECT_EQ(red_at(image, 99), 255);
        EXPECT_EQ(image.pixels[3], 200) << "alpha stays";

        struct Case {
            std::string name;
            std::vector<std::uint8_t> levels;
        };
        const Case unchanged[] = {
            { "black text on white", { 0, 255, 255, 0, 128 } },
            { "flat", { 120, 125, 121, 124 } },
            { "one level", { 77 } },
        };
        for (const auto& c : unchanged) {
            // 100 pixels a level, so that the 1st percentile is a pixel.
            auto flat = grey_levels(c.levels, 100);
            auto before = flat;
            stretch_levels(flat);
            EXPECT_EQ(flat, before) << c.name;
        }
        auto single = grey_levels({ 77 }, 1);
        stretch_levels(single);
        EXPECT_EQ(single.pixels[0], 77) << "a 1 x 1 crop has no range to stretch";
    }

    TEST(OcrWorker, EnlargesTowardsThirtyTwoHundredPixelsAtMostFourTimes)
    {
        struct Case {
            std::uint32_t width, height;
            WorkerSize size;
        };
        const Case cases[] = {
            { 800, 200, { 3200, 800, true } },
            { 1600, 400, { 3200, 800, true } },
            { 3100, 50, { 3100, 50, false } },
            { 10, 10, { 40, 40, true } },
            { 1, 1, { 4, 4, true } },
            { 0, 0, { 1, 1, true } },
        };
        for (const auto& c : cases) {
            auto size = worker_size(c.width, c.height);
            EXPECT_EQ(size.width, c.size.width) << c.width << "x" << c.height;
            EXPECT_EQ(size.height, c.size.height) << c.width << "x" << c.height;
            EXPECT_EQ(size.resample, c.size.resample) << c.width << "x" << c.height;
        }
    }

    // A crop of rendered text, optionally framed by a one-pixel border in the text's colour.
    pixels::RgbaImage text_crop(const std::string& text, const std::string& font, int pixel_size,
        testing::Theme theme, bool framed)
    {
        auto image = testing::render_text_fixture({ "crop", text, font, pixel_size, theme });
        if (framed) {
            std::uint8_t ink = theme == testing::Theme::light ? 0x20 : 0xe8;
            for (std::uint32_t y = 0; y < image.height; ++y)
                for (std::uint32_t x = 0; x < image.width; ++x)
                    if (x == 0 || y == 0 || x + 1 == image.width || y + 1 == image.height)
                        for (std::size_t ch = 0; ch < 3; ++ch)
                            image.pixels[(std::size_t(y) * image.width + x) * 4 + ch] = ink;
        }
        return image;
    }

    TEST(OcrWorker, MeasuresTheHeightOfTheCropsLinesOfText)
    {
        using testing::Theme;
        struct Case {
            std::string name;
            pixels::RgbaImage image;
            std::uint32_t low, high; // the accepted range, both included
        };
        pixels::RgbaImage rule { 300, 40, std::vector<std::uint8_t>(300 * 40 * 4, 255) };
        for (std::uint32_t x = 0; x < 300; ++x)
            for (std::uint32_t y = 20; y < 22; ++y)
                for (std::size_t ch = 0; ch < 3; ++ch)
                    rule.pixels[(std::size_t(y) * 300 + x) * 4 + ch] = 0;
        const Case cases[] = {
            { "two lines of 12 px Latin",
                text_crop("Save changes before closing?\nFile Edit View", "DejaVu Sans", 12, Theme::light, false), 11, 15 },
            { "the same on a dark theme",
                text_crop("Save changes before closing?\nFile Edit View", "DejaVu Sans", 12, Theme::dark, false), 11, 15 },
            { "framed by a border",
                text_crop("Save changes before closing?\nFile Edit View", "DejaVu Sans", 12, Theme::light, true), 11, 15 },
            { "24 px Japanese", text_crop("名前を付けて保存", "IPAGothic", 24, Theme::light, false), 20, 25 },
            { "blank", pixels::RgbaImage { 120, 40, std::vector<std::uint8_t>(120 * 40 * 4, 240) }, 0, 0 },
            { "a rule and no text", rule, 0, 0 },
            { "empty", pixels::RgbaImage {}, 0, 0 },
        };
        for (const auto& c : cases) {
            auto height = text_line_height(c.image);
            EXPECT_GE(height, c.low) << c.name;
            EXPECT_LE(height, c.high) << c.name;
        }
    }

    TEST(OcrWorker, SizesTextCropsSoTheirLinesReachTheEnginesBestHeight)
    {
        auto codec = platform::make_linux_image_codec();
        testing::ScriptedRecognizer recognizer({ { "en-US", { "text" } } }, 10000);
        OcrEngine engine(recognizer);
        struct Case {
            std::string name;
            std::uint32_t width, height, line_height;
            WorkerSize size;
        };
        const Case cases[] = {
            // 10 px lines: 4 times in all, half of it the engine's doubling.
            { "small crop, small text", 200, 60, 10, { 400, 120, true } },
            { "small crop, 13 px text", 200, 60, 13, { 308, 92, true } },
            // Already tall enough for the engine's doubling alone.
            { "large text", 200, 60, 30, { 200, 60, false } },
            // The engine adds nothing from 2600 pixels on: the worker gives it all.
            { "wide crop", 2000, 300, 10, { 8000, 1200, true } },
            // At most 12 million pixels.
            { "a screen of small text", 3000, 2000, 8, { 4243, 2828, true } },
            { "no text found", 800, 200, 0, { 3200, 800, true } },
        };
        for (const auto& c : cases) {
            auto size = worker_size_for_text(c.width, c.height, c.line_height, engine);
            EXPECT_EQ(size.width, c.size.width) << c.name;
            EXPECT_EQ(size.height, c.size.height) << c.name;
            EXPECT_EQ(size.resample, c.size.resample) << c.name;
        }
    }

    TEST(OcrWorker, UnsharpMaskSharpensEdgesAndLeavesFlatAreas)
    {
        auto flat = grey_levels(std::vector<std::uint8_t>(8, 90), 8);
        auto before = flat;
        unsharp_mask(flat);
        EXPECT_EQ(flat, before);

        // A vertical edge from 60 to 200: the dark side darkens, the light side brightens.
        pixels::RgbaImage edge { 8, 4, {} };
        for (std::uint32_t y = 0; y < 4; ++y)
            for (std::uint32_t x = 0; x < 8; ++x) {
                std::uint8_t v = x < 4 ? 60 : 200;
                edge.pixels.insert(edge.pixels.end(), { v, v, v, 255 });
            }
        unsharp_mask(edge);
        EXPECT_LT(edge.pixels[3 * 4], 60);
        EXPECT_GT(edge.pixels[4 * 4], 200);
        EXPECT_EQ(edge.pixels[0], 60) << "two pixels from the edge the blur is within the threshold";
        EXPECT_EQ(edge.pixels[3], 255) << "uniform alpha stays";
    }

    TEST(OcrWorker, RecognisesEveryLanguageAtTheEnlargedSizeAndCleansTheLines)
    {
        auto codec = platform::make_linux_image_codec();
        testing::ScriptedRecognizer recognizer(
            std::vector<testing::ScriptedRecognizer::Language> { { "en-US", { "  Hello  world", "", "こんにちは 世界" } } });
        OcrEngine engine(recognizer);
        pixels::RgbaImage crop { 800, 200, std::vector<std::uint8_t>(800 * 200 * 4, 255) };
        auto source = crop;
        EXPECT_EQ(ocr_worker(engine, *codec, crop), "Hello world\nこんにちは世界");
        ASSERT_EQ(recognizer.calls().size(), 1u);
        // 3200 x 800 after the worker, then no further enlargement (3200 >= 2600).
        EXPECT_EQ(recognizer.calls()[0].size, (pixels::ImageSize { 3200, 800 }));
        EXPECT_EQ(crop, source) << "the caller's image is untouched";
    }

}
}
