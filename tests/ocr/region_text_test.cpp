#include "ocr/region_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace orvane::ocr {
namespace {

    // A region session's world: the frozen image, a scripted recogniser and
    // translator, and what reached the clipboard, the speaker and the log.
    struct Session : RegionTextHost {
        std::optional<pixels::RgbaImage> frozen = pixels::RgbaImage { 3840, 4, std::vector<std::uint8_t>(3840 * 4 * 4, 255) };
        bool stale = false;
        std::expected<std::string, std::string> recognised = std::string("  Hello\nworld \n");
        bool recogniser_throws = false;
        std::optional<pixels::ImageSize> crop_seen;
        std::vector<std::string> clipboard;
        bool clipboard_fails = false;
        int sounds = 0;
        bool feedback = true;
        std::vector<std::pair<std::string, std::string>> translate_calls;
        std::expected<commands::TranslateTextResult, std::string> translation = commands::TranslateTextResult { "こんにちは世界", "EN" };
        std::vector<std::string> lines;

        RegionTextSeams seams()
        {
            return { .host = *this, .stderr_line = [this](std::string_view line) { lines.emplace_back(line); } };
        }
        bool stale_request(std::string_view) override { return stale; }
        std::expected<pixels::RgbaImage, std::string> read_frozen(
            const std::function<pixels::RgbaImage(const pixels::RgbaImage&)>& reader) override
        {
            if (!frozen)
                return std::unexpected(std::string("No frozen image"));
            return reader(*frozen);
        }
        std::expected<std::string, std::string> recognize(pixels::RgbaImage crop) override
        {
            crop_seen = pixels::ImageSize { crop.width, crop.height };
            if (recogniser_throws)
                throw std::runtime_error("boom");
            return recognised;
        }
        std::expected<void, std::string> set_clipboard_text(std::string text) override
        {
            if (clipboard_fails)
                return std::unexpected(std::string("no display"));
            clipboard.push_back(std::move(text));
            return {};
        }
        bool feedback_sound() override { return feedback; }
        void play_shutter_sound() override { ++sounds; }
        std::string target_lang() override { return "EN-US"; }
        std::expected<commands::TranslateTextResult, std::string> translate(std::string text, std::string target) override
        {
            translate_calls.emplace_back(std::move(text), std::move(target));
            return translation;
        }
    };

    TEST(RegionText, ClampsTheRectangleIntoTheImage)
    {
        struct Case {
            pixels::PixelRect rect;
            pixels::PixelRect expected;
        };
        const Case cases[] = {
            { { 5000, 0, 100, 100 }, { 3839, 0, 1, 100 } },
            { { 10, 10, 0, 0 }, { 10, 10, 1, 1 } },
            { { 3000, 5, 99999, 99999 }, { 3000, 5, 840, 1595 } },
            { { 0, 0, 3840, 1600 }, { 0, 0, 3840, 1600 } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(clamp_region(3840, 1600, c.rect), c.expected) << c.rect.x << "," << c.rect.y;
        EXPECT_EQ(clamp_region(0, 0, { 4, 4, 4, 4 }), (pixels::PixelRect { 0, 0, 0, 0 }));
    }

    TEST(RegionText, OcrRegionCopiesTheTrimmedTextAndPlaysTheSound)
    {
        Session s;
        auto text = ocr_region(s.seams(), { 5000, 1, 300, 2 });
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, "Hello\nworld");
        EXPECT_EQ(s.crop_seen, (pixels::ImageSize { 1, 2 }));
        EXPECT_EQ(s.clipboard, std::vector<std::string> { "Hello\nworld" });
        EXPECT_EQ(s.sounds, 1);
        EXPECT_EQ(s.lines.back(), "[ocr] region extracted 11 chars");

        // Without feedback, and with a failing clipboard, the text still comes back.
        Session quiet;
        quiet.feedback = false;
        quiet.clipboard_fails = true;
        EXPECT_EQ(ocr_region(quiet.seams(), { 0, 0, 10, 2 }), "Hello\nworld");
        EXPECT_EQ(quiet.sounds, 0);
        EXPECT_EQ(quiet.lines.front(), "[ocr] clipboard set_text failed: no display");
    }

    TEST(RegionText, EmptyStaleAndFailedRequestsLeaveClipboardAndSoundAlone)
    {
        struct Case {
            std::string name;
            std::function<void(Session&)> setup;
            std::expected<std::string, std::string> answer;
        };
        const Case cases[] = {
            { "blank", [](Session& s) { s.recognised = std::string(" \n "); }, std::string("") },
            { "stale", [](Session& s) { s.stale = true; }, std::unexpected(std::string("[stale-confirm]")) },
            { "no image", [](Session& s) { s.frozen.reset(); }, std::unexpected(std::string("No frozen image")) },
            { "engine error", [](Session& s) { s.recognised = std::unexpected(std::string("no OCR engine: none")); },
                std::unexpected(std::string("OCR failed: no OCR engine: none")) },
            { "worker throws", [](Session& s) { s.recogniser_throws = true; },
                std::unexpected(std::string("OCR worker thread panicked")) },
        };
        for (const auto& c : cases) {
            Session s;
            c.setup(s);
            EXPECT_EQ(ocr_region(s.seams(), { 0, 0, 5, 5 }), c.answer) << c.name;
            EXPECT_TRUE(s.clipboard.empty()) << c.name;
            EXPECT_EQ(s.sounds, 0) << c.name;
        }
    }

    TEST(RegionText, TranslateRegionSendsCollapsedTextAndKeepsTheOriginal)
    {
        Session s;
        auto result = translate_region(s.seams(), { 0, 0, 50, 4 });
        ASSERT_TRUE(result) << result.error();
        EXPECT_EQ(result->original, "Hello\nworld");
        EXPECT_EQ(result->translated, "こんにちは世界");
        ASSERT_EQ(s.translate_calls.size(), 1u);
        EXPECT_EQ(s.translate_calls[0], (std::pair<std::string, std::string> { "Hello world", "EN-US" }));
        EXPECT_EQ(s.clipboard, std::vector<std::string> { "こんにちは世界" });
        EXPECT_EQ(s.sounds, 1);
        EXPECT_EQ(s.lines.back(), "[translate] region: 11 chars -> 7 chars (EN-US)");

        Session japanese;
        japanese.recognised = std::string("こんにちは\n世界");
        ASSERT_TRUE(translate_region(japanese.seams(), { 0, 0, 5, 5 }));
        EXPECT_EQ(japanese.translate_calls[0].first, "こんにちは世界");
    }

    TEST(RegionText, TranslateRegionWithoutTextOrTranslationTouchesNothing)
    {
        Session blank;
        blank.recognised = std::string("   ");
        auto empty = translate_region(blank.seams(), { 0, 0, 5, 5 });
        ASSERT_TRUE(empty);
        EXPECT_EQ(empty->original, "");
        EXPECT_EQ(empty->translated, "");
        EXPECT_TRUE(blank.translate_calls.empty());
        EXPECT_TRUE(blank.lines.empty());

        Session missing_key;
        missing_key.translation = std::unexpected(std::string("No DeepL API key is set. Add one under Settings → Translation engine"));
        EXPECT_EQ(translate_region(missing_key.seams(), { 0, 0, 5, 5 }).error(),
            "No DeepL API key is set. Add one under Settings → Translation engine");
        EXPECT_TRUE(missing_key.clipboard.empty());
        EXPECT_EQ(missing_key.sounds, 0);

        Session empty_translation;
        empty_translation.translation = commands::TranslateTextResult { " ", "" };
        auto kept = translate_region(empty_translation.seams(), { 0, 0, 5, 5 });
        ASSERT_TRUE(kept);
        EXPECT_EQ(kept->translated, " ");
        EXPECT_TRUE(empty_translation.clipboard.empty());
        EXPECT_EQ(empty_translation.sounds, 0);

        Session stale;
        stale.stale = true;
        EXPECT_EQ(translate_region(stale.seams(), { 0, 0, 5, 5 }).error(), "[stale-confirm]");
        EXPECT_TRUE(stale.translate_calls.empty());
    }

}
}
