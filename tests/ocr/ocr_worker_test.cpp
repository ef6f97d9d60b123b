#include "ocr/ocr_worker.h"

#include "ocr_support.h"

#include <gtest/gtest.h>

namespace orvane::ocr {
namespace {

    using testing::ScriptedRecognizer;

    TEST(OcrWorker, ReadsEachBlockOnceWithJapaneseAndEnglishTogetherAndCleansTheLines)
    {
        ScriptedRecognizer recognizer({ { "en-US", { "english alone" } }, { "ja", { "japanese alone" } },
            { "en-US+ja", { "  Hello  world", "", "こんにちは 世界" } } });
        OcrEngine engine(recognizer);
        auto crop = testing::inked_image(800, 200);
        auto source = crop;
        EXPECT_EQ(ocr_worker(engine, crop), "Hello world\nこんにちは世界");
        // One block, read once: not once for each language.
        ASSERT_EQ(recognizer.calls().size(), 1u);
        EXPECT_EQ(recognizer.calls()[0].tag, "en-US+ja");
        // The dashes and their margin of 8, doubled (800 is under 2600).
        EXPECT_EQ(recognizer.calls()[0].size, (pixels::ImageSize { 232, 38 }));
        EXPECT_EQ(crop, source) << "the caller's image is untouched";
    }

    TEST(OcrWorker, BlocksAreReadInTheirOrderWhicheverThreadEndsFirst)
    {
        // Three lines of dashes far apart, each its own block; the first
        // block's answer names the line it was shown by its size.
        auto crop = testing::white_image(300, 400);
        for (std::uint32_t line = 0; line < 3; ++line)
            for (std::uint32_t y = 20 + 150 * line; y < 23 + 150 * line; ++y)
                for (std::uint32_t x = 10; x < 10 + 60 * (line + 1); ++x)
                    if ((x - 10) % 12 < 8)
                        for (std::size_t ch = 0; ch < 3; ++ch)
                            crop.pixels[(std::size_t(y) * 300 + x) * 4 + ch] = 0;
        class BySize final : public platform::TextRecognizer {
        public:
            std::vector<platform::RecognizerLanguage> languages() const override { return { { "en-US", "" } }; }
            std::expected<std::vector<platform::RecognizedLine>, std::string> recognize_lines(const pixels::RgbaImage& image,
                std::span<const std::string>, const platform::StopRequested&) const override
            {
                // 56, 116 or 176 pixels from the first dash to the last,
                // then the margins, doubled.
                return std::vector<platform::RecognizedLine> { { "line " + std::to_string((image.width / 2 - 16 + 30) / 60) } };
            }
            std::uint32_t max_image_dimension() const override { return 10000; }
        } recognizer;
        OcrEngine engine(recognizer);
        EXPECT_EQ(ocr_worker(engine, crop), "line 1\nline 2\nline 3");
    }

}
}
