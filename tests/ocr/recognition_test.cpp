#include "ocr/engine.h"
#include "ocr/ocr_worker.h"

#include "ocr_support.h"
#include "text_fixtures.h"

#include <fstream>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <dlfcn.h>

namespace orvane::ocr {
namespace {

    using testing::Theme;

    struct Engine {
        std::unique_ptr<platform::ImageCodec> codec = platform::make_linux_image_codec();
        std::unique_ptr<platform::TextRecognizer> recognizer = platform::make_linux_text_recognizer();
        OcrEngine engine { *recognizer };
    };

    std::string without_spaces(std::string text)
    {
        std::erase_if(text, [](char c) { return c == ' ' || c == '\n'; });
        return text;
    }

    TEST(OcrRecognition, InstalledModelsAreEnglishAndJapanese)
    {
        Engine e;
        auto list = e.engine.language_list();
        EXPECT_NE(std::find(list.begin(), list.end(), "English (United States) (en-US)"), list.end());
        EXPECT_NE(std::find(list.begin(), list.end(), "Japanese (ja)"), list.end());
        for (const auto& entry : list)
            EXPECT_EQ(entry.find("osd"), std::string::npos) << "the layout model is no language";
    }

    TEST(OcrRecognition, RegionWorkerReadsRenderedUiTextInBothThemes)
    {
        Engine e;
        struct Case {
            testing::TextFixture fixture;
            std::vector<std::string> words;
        };
        const Case cases[] = {
            { { "en 12 light", "Hello world\nSave changes before closing?", "DejaVu Sans", 12, Theme::light },
                { "Hello world", "Save changes before closing?" } },
            { { "en 10 dark", "Download complete (42 files)", "DejaVu Sans", 10, Theme::dark },
                { "Download", "complete", "42" } },
            { { "ja 14 light", "こんにちは世界\nファイルを保存しますか", "IPAGothic", 14, Theme::light },
                { "こんにちは世界", "ファイルを保存" } },
            { { "ja 12 dark", "設定を変更しました", "IPAGothic", 12, Theme::dark }, { "設定を変更" } },
        };
        for (const auto& c : cases) {
            auto image = testing::render_text_fixture(c.fixture);
            auto text = ocr_worker(e.engine, *e.codec, image);
            ASSERT_TRUE(text) << c.fixture.name << ": " << text.error();
            for (const auto& word : c.words)
                EXPECT_NE(without_spaces(*text).find(without_spaces(word)), std::string::npos)
                    << c.fixture.name << " read: " << *text;
        }
    }

    // Lines of 12 and 14 px Japanese, enlarged past the height the engine
    // finds lines at, came back empty or in pieces.
    TEST(OcrRecognition, RegionWorkerReadsSmallJapaneseUiTextExactly)
    {
        Engine e;
        int read = 0;
        for (const auto& fixture : testing::ui_text_fixtures()) {
            if (!fixture.name.starts_with("ja3-12px") && !fixture.name.starts_with("ja3-14px"))
                continue;
            ++read;
            auto text = ocr_worker(e.engine, *e.codec, testing::render_text_fixture(fixture));
            ASSERT_TRUE(text) << fixture.name << ": " << text.error();
            EXPECT_EQ(*text, fixture.text) << fixture.name;
        }
        EXPECT_EQ(read, 4) << "the fixture set no longer holds the 12 and 14 px Japanese phrase";
    }

    TEST(OcrRecognition, CaptureTextPicksJapaneseOnlyForJapaneseScreens)
    {
        Engine e;
        auto english = *e.codec->encode_png(testing::render_text_fixture(
            { "en", "Quarterly report draft", "DejaVu Sans", 14, Theme::light }));
        auto japanese = *e.codec->encode_png(
            testing::render_text_fixture({ "ja", "名前を付けて保存", "IPAGothic", 14, Theme::light }));
        auto en_text = e.engine.recognize_text(testing::bytes_of(english), false);
        ASSERT_TRUE(en_text) << en_text.error();
        EXPECT_NE(en_text->find("Quarterly report draft"), std::string::npos) << *en_text;
        auto ja_text = e.engine.recognize_text(testing::bytes_of(japanese), false);
        ASSERT_TRUE(ja_text) << ja_text.error();
        EXPECT_NE(without_spaces(*ja_text).find("名前を付けて保存"), std::string::npos) << *ja_text;
    }

    // As in the program, where other libraries bring the OpenMP runtime in
    // long before the engine is opened: its thread limit variable is read
    // too early to count.
    [[maybe_unused]] void* const early_openmp = dlopen("libgomp.so.1", RTLD_NOW | RTLD_GLOBAL);

    // The process's threads by id, but for the program's own ("ov-…"):
    // another library's thread may end during a call, so what counts is that
    // no new one appears.
    std::set<std::string> thread_ids()
    {
        std::set<std::string> ids;
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(entry.path() / "comm"), name);
            if (!name.starts_with("ov-"))
                ids.insert(entry.path().filename().string());
        }
        return ids;
    }

    TEST(OcrRecognition, EachRecognitionRunsOnTheCallingThreadAlone)
    {
        Engine e;
        auto png = *e.codec->encode_png(
            testing::render_text_fixture({ "en", "One thread per call", "DejaVu Sans", 14, Theme::light }));
        auto before = thread_ids();
        auto text = e.engine.recognize_text(testing::bytes_of(png), true);
        ASSERT_TRUE(text) << text.error();
        std::vector<std::string> started;
        std::ranges::set_difference(thread_ids(), before, std::back_inserter(started));
        EXPECT_EQ(started, std::vector<std::string> {}) << "the engine started worker threads of its own";
    }

    TEST(OcrRecognition, BlankCropReadsAsEmptyText)
    {
        Engine e;
        pixels::RgbaImage blank { 120, 40, std::vector<std::uint8_t>(120 * 40 * 4, 240) };
        EXPECT_EQ(ocr_worker(e.engine, *e.codec, blank), "");
    }

    TEST(OcrRecognition, MissingModelFolderMeansNoEngine)
    {
        ::setenv("TESSDATA_PREFIX", "/nonexistent-model-folder", 1);
        auto recognizer = platform::make_linux_text_recognizer();
        ::unsetenv("TESSDATA_PREFIX");
        EXPECT_TRUE(recognizer->languages().empty());
        auto codec = platform::make_linux_image_codec();
        OcrEngine engine(*recognizer);
        auto text = engine.recognize_text(testing::bytes_of(testing::white_png(*codec, 10, 10)), true);
        ASSERT_FALSE(text);
        EXPECT_TRUE(text.error().starts_with("no OCR engine: ")) << text.error();
        EXPECT_EQ(recognizer->recognize_lines(pixels::RgbaImage {}, "ja").error(), "unknown OCR language: ja");
    }

}
}
