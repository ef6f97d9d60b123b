#include "ocr/ocr_worker.h"

#include "ocr_support.h"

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
        OcrEngine engine(*codec, recognizer);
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
