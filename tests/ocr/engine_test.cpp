#include "ocr/engine.h"

#include "ocr_support.h"
#include "pictures.h"
#include "screen_corpus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>

namespace orvane::ocr {
namespace {

    using testing::ScriptedRecognizer;

    TEST(OcrEngine, EnlargesSmallImagesWithinTheEnginesLargestSide)
    {
        struct Case {
            std::uint32_t width, height, max_dimension;
            double factor;
        };
        const Case cases[] = {
            { 1300, 400, 10000, 2.0 },
            { 2600, 900, 10000, 1.0 },
            { 2500, 100, 4000, 1.6 },
            { 2500, 100, 2600, 1.04 },
            { 0, 0, 10000, 2.0 },
            { 20000, 10, 10000, 1.0 },
        };
        for (const auto& c : cases)
            EXPECT_DOUBLE_EQ(enlargement_factor(c.width, c.height, c.max_dimension), c.factor)
                << c.width << "x" << c.height << " max " << c.max_dimension;
    }

    TEST(OcrEngine, RecognisesAtTheEnlargedSizeAndSkipsSmallGains)
    {
        auto codec = platform::make_linux_image_codec();
        struct Case {
            std::uint32_t width, height, max_dimension;
            pixels::ImageSize seen; // the bar of ink and its margin of 8, enlarged
        };
        const Case cases[] = {
            { 1300, 400, 10000, { 232, 38 } },
            { 2600, 900, 10000, { 116, 19 } },
            { 2500, 100, 4000, { 185, 30 } },
            { 2500, 100, 2600, { 116, 19 } },
        };
        for (const auto& c : cases) {
            ScriptedRecognizer recognizer({ { "en-US", { "text" } } }, c.max_dimension);
            OcrEngine engine(recognizer);
            auto png = *codec->encode_png(testing::inked_image(c.width, c.height, { 100, 3 }));
            ASSERT_TRUE(engine.recognize_text(testing::bytes_of(png), false));
            ASSERT_EQ(recognizer.calls().size(), 1u);
            EXPECT_EQ(recognizer.calls()[0].size, c.seen) << c.width << "x" << c.height;
        }
    }

    using testing::repeat;

    TEST(OcrEngine, JapaneseAndEnglishAreReadInOnePassWhoseTextIsKeptWhole)
    {
        auto codec = platform::make_linux_image_codec();
        auto png = testing::inked_png(*codec, 200, 60);
        // A mixed line keeps its Japanese however little of it there is: it
        // is no longer traded for an English reading of the kana.
        const std::string mixed = "Bluetooth " + repeat("を", 1) + "オフにする";
        ScriptedRecognizer recognizer(
            { { "en-US", { "Bluetooth &ATVICFS" } }, { "ja", { "ブルートゥース" } }, { "en-US+ja", { mixed } } });
        OcrEngine engine(recognizer);
        EXPECT_EQ(engine.recognize_text(testing::bytes_of(png), false), mixed);
        ASSERT_EQ(recognizer.calls().size(), 1u) << "one pass, not one per language";
        EXPECT_EQ(recognizer.calls()[0].tag, "en-US+ja");

        // A failed pass is the answer.
        ScriptedRecognizer failing({ { "en-US", {} }, { "ja", {} }, { "en-US+ja", {}, true } });
        EXPECT_EQ(OcrEngine(failing).recognize_text(testing::bytes_of(png), false).error(),
            "scripted failure of en-US+ja");
        // English alone is read with its regional model.
        ScriptedRecognizer english(std::vector<ScriptedRecognizer::Language> { { "en-GB", { "colour" } } });
        EXPECT_EQ(OcrEngine(english).recognize_text(testing::bytes_of(png), false), "colour");
        // A blank picture holds no text: nothing is recognised.
        ScriptedRecognizer blank(std::vector<ScriptedRecognizer::Language> { { "en-US", { "noise" } } });
        EXPECT_EQ(OcrEngine(blank).recognize_text(testing::bytes_of(testing::white_png(*codec, 200, 60)), false), "");
        EXPECT_TRUE(blank.calls().empty());
    }

    // The index's exit: a stop asked for reads no further block, and a stop
    // never asked for changes nothing of the text.
    TEST(OcrEngine, AStopEndsTheRecognitionBeforeItsNextBlock)
    {
        auto codec = platform::make_linux_image_codec();
        auto png = testing::inked_png(*codec, 200, 60);
        ScriptedRecognizer recognizer({ { "en-US", {} }, { "ja", {} }, { "en-US+ja", { "Settings" } } });
        OcrEngine engine(recognizer);
        int asked = 0;
        EXPECT_EQ(engine.recognize_text(testing::bytes_of(png), false, [&] { return ++asked > 0; }).error(),
            "OCR recognition stopped");
        EXPECT_GT(asked, 0);
        EXPECT_TRUE(recognizer.calls().empty()) << "a block was read after the stop";
        EXPECT_EQ(engine.recognize_text(testing::bytes_of(png), false, [] { return false; }), "Settings");
    }

    // Reads each band of dark rows it is shown as one line, in its place,
    // named by the band's width: "a", "b" or "c" for bars of 16, 24 or 32
    // pixels enlarged twice, "row" for anything wider.
    class BandReader final : public platform::TextRecognizer {
    public:
        std::vector<platform::RecognizerLanguage> languages() const override { return { { "en-US", "" } }; }
        std::expected<std::vector<platform::RecognizedLine>, std::string> recognize_lines(
            const pixels::RgbaImage& image, std::span<const std::string>, const platform::StopRequested&) const override
        {
            std::vector<platform::RecognizedLine> lines;
            std::uint32_t left = image.width, right = 0;
            for (std::uint32_t y = 0; y <= image.height; ++y) {
                bool dark = false;
                for (std::uint32_t x = 0; y < image.height && x < image.width; ++x)
                    if (image.pixels[(std::size_t(y) * image.width + x) * 4] < 128) {
                        dark = true;
                        left = std::min(left, x);
                        right = std::max(right, x + 1);
                    }
                if (dark && (lines.empty() || lines.back().bottom != y))
                    lines.push_back({ "", y, y + 1 });
                else if (dark)
                    lines.back().bottom = y + 1;
                else if (!lines.empty() && lines.back().text.empty() && lines.back().bottom == y) {
                    auto width = right - left;
                    lines.back().text = width < 40 ? "a" : width < 56 ? "b" : width < 72 ? "c" : "row";
                    left = image.width;
                    right = 0;
                }
            }
            return lines;
        }
        std::uint32_t max_image_dimension() const override { return 10000; }
    };

    TEST(OcrEngine, ReadsTheColumnsOfATableApartAndPutsItsCellsBackRowByRow)
    {
        // Three columns of cells between rules, one cell empty; each
        // cell's text a bar of its column's width.
        const std::uint32_t bar_widths[] = { 16, 24, 32 };
        auto draw = [&](bool rules) {
            testing::Canvas canvas(200, 100, { 0xff, 0xff, 0xff });
            const testing::Rgb ink { 0x20, 0x21, 0x24 }, rule { 0x80, 0x80, 0x80 };
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    if (!(row == 1 && column == 1))
                        canvas.fill(10 + 60 * column + 8, 10 + 26 * row + 9, int(bar_widths[column]), 8, ink);
            if (rules) {
                for (int x = 10; x <= 190; x += 60)
                    canvas.fill(x, 10, 1, 78, rule);
                for (int y = 10; y <= 88; y += 26)
                    canvas.fill(10, y, 181, 1, rule);
            }
            return canvas.image();
        };
        BandReader reader;
        OcrEngine engine(reader);
        EXPECT_EQ(engine.recognize_picture(draw(true), false, 1), "a b c\na c\na b c");
        // Without rules the cells are one block's rows, read whole.
        EXPECT_EQ(engine.recognize_picture(draw(false), false, 1), "row\nrow\nrow");
    }

    // A picture of a two-line block above a one-line block, far apart.
    pixels::RgbaImage two_blocks()
    {
        testing::Canvas canvas(200, 140, { 0xff, 0xff, 0xff });
        // Dashes, as letters are: a bar of one colour would be a background.
        auto dashes = [&](int y, int width) {
            for (int x = 10; x < 10 + width; x += 12)
                canvas.fill(x, y, 8, 8, { 0x20, 0x21, 0x24 });
        };
        dashes(10, 120);
        dashes(24, 90);
        dashes(100, 40);
        return canvas.image();
    }

    // Reads a block of two lines, one line of it alone and a block of one
    // as scripted for the order of the pass's languages, and records the
    // orders it was asked.
    class OrderedReader final : public platform::TextRecognizer {
    public:
        struct Reading {
            std::vector<platform::RecognizedLine> two, one, line_of_two;
        };
        OrderedReader(Reading english_first, Reading japanese_first)
            : m_english_first(std::move(english_first))
            , m_japanese_first(std::move(japanese_first))
        {
        }
        std::vector<platform::RecognizerLanguage> languages() const override { return { { "en-US", "" }, { "ja", "" } }; }
        std::expected<std::vector<platform::RecognizedLine>, std::string> recognize_lines(const pixels::RgbaImage& image,
            std::span<const std::string> tags, const platform::StopRequested&) const override
        {
            std::lock_guard lock(m_mutex);
            // The two-line block is wider than the other.
            const bool wide = image.width > 200, tall = image.height > 60;
            m_asked.push_back(tags.front() + (wide ? tall ? " two" : " line of two" : " one"));
            const auto& reading = tags.front() == "ja" ? m_japanese_first : m_english_first;
            return wide ? tall ? reading.two : reading.line_of_two : reading.one;
        }
        std::uint32_t max_image_dimension() const override { return 10000; }
        void release_idle_models() const override
        {
            std::lock_guard lock(m_mutex);
            m_released_after.push_back(m_asked.size());
        }
        std::vector<std::string> asked() const
        {
            std::lock_guard lock(m_mutex);
            auto out = m_asked;
            std::ranges::sort(out);
            return out;
        }
        // How many readings had been asked at each letting go of the models.
        std::vector<std::size_t> released_after() const
        {
            std::lock_guard lock(m_mutex);
            return m_released_after;
        }

    private:
        OrderedReader::Reading m_english_first, m_japanese_first;
        mutable std::mutex m_mutex;
        mutable std::vector<std::string> m_asked;
        mutable std::vector<std::size_t> m_released_after;
    };

    TEST(OcrEngine, ALineReadAsLatinInAPictureOfJapaneseIsReadAgainJapaneseFirst)
    {
        using Line = platform::RecognizedLine;
        const std::vector<Line> japanese { { "ネットワーク", 20, 40, 90 }, { "設定", 48, 68, 90 } };
        const std::vector<Line> english { { "Network", 20, 40, 90 }, { "Settings", 48, 68, 90 } };
        struct Case {
            std::string name;
            OrderedReader::Reading english_first, japanese_first;
            std::string text;
            std::vector<std::string> asked;
        };
        const std::vector<std::string> again { "en-US one", "en-US two", "ja one" };
        const std::vector<std::string> once { "en-US one", "en-US two" };
        const std::vector<std::string> line_again { "en-US one", "en-US two", "ja line of two" };
        const std::vector<Line> menu { { "終了", 20, 40, 90 } };
        const Case cases[] = {
            { "surer and Japanese: taken", { japanese, { { "RT", 20, 40, 80 } } }, { {}, { { "終了", 20, 40, 92 } } },
                "ネットワーク\n設定\n終了", again },
            { "less sure: kept", { japanese, { { "RT", 20, 40, 80 } } }, { {}, { { "終了", 20, 40, 70 } } },
                "ネットワーク\n設定\nRT", again },
            { "surer but Latin again: kept", { japanese, { { "RT", 20, 40, 80 } } }, { {}, { { "R7", 20, 40, 95 } } },
                "ネットワーク\n設定\nRT", again },
            { "no Japanese in the picture: not read again", { english, { { "RT", 20, 40, 80 } } },
                { {}, { { "終了", 20, 40, 92 } } }, "Network\nSettings\nRT", once },
            { "a line read in Japanese: not read again", { japanese, { { "終了", 20, 40, 80 } } },
                { {}, { { "終", 20, 40, 95 } } }, "ネットワーク\n設定\n終了", once },
            // A short Japanese cell among a table column's names ("文書" as
            // "x") is read again alone, as the rows it stands on.
            { "a line of a block of Japanese, surer and Japanese: taken",
                { { { "見積書", 20, 40, 90 }, { "x", 48, 68, 40 } }, menu }, { {}, {}, { { "文書", 20, 40, 85 } } },
                "見積書\n文書\n終了", line_again },
            { "a line of a block of Japanese, less sure: kept",
                { { { "見積書", 20, 40, 90 }, { "x", 48, 68, 40 } }, menu }, { {}, {}, { { "文書", 20, 40, 30 } } },
                "見積書\nx\n終了", line_again },
            { "a line of a block of Japanese, surer but Latin again: kept",
                { { { "見積書", 20, 40, 90 }, { "x", 48, 68, 40 } }, menu }, { {}, {}, { { "xe", 20, 40, 85 } } },
                "見積書\nx\n終了", line_again },
            // A column of sizes under a Japanese header.
            { "fewer than half the block's lines in Japanese: not read again",
                { { { "サイズ", 20, 40, 90 }, { "2.4 MB", 48, 68, 80 }, { "12 KB", 76, 96, 80 } }, menu },
                { {}, {}, { { "文書", 20, 40, 85 } } }, "サイズ\n2.4 MB\n12 KB\n終了", once },
            { "a line without a place: not read again", { { { "見積書", 20, 40, 90 }, { "x", 0, 0, 40 } }, menu },
                { {}, {}, { { "文書", 20, 40, 85 } } }, "見積書\nx\n終了", once },
        };
        // The region flows (every language) and the library's index alike.
        for (const bool all_languages : { true, false })
            for (const auto& c : cases) {
                OrderedReader reader(c.english_first, c.japanese_first);
                OcrEngine engine(reader);
                auto text = engine.recognize_picture(two_blocks(), all_languages, 2);
                ASSERT_TRUE(text) << c.name << ": " << text.error();
                EXPECT_EQ(*text, c.text) << c.name << ", all languages " << all_languages;
                EXPECT_EQ(reader.asked(), c.asked) << c.name << ", all languages " << all_languages;
                // The region flows let the first reading's models go once
                // every block has been read by them, before the pair in the
                // other order is loaded, and that pair once it has read; the
                // index reads again with a model it keeps.
                const auto first = std::size_t(std::ranges::count_if(
                    c.asked, [](const std::string& asked) { return asked.starts_with("en-US"); }));
                const bool again = first < c.asked.size();
                const auto let_go = all_languages && again ? std::vector { first, c.asked.size() } : std::vector<std::size_t> {};
                EXPECT_EQ(reader.released_after(), let_go) << c.name << ", all languages " << all_languages;
            }
        // The index reads a line again with the Japanese model alone, which
        // reads Latin worse: only a line the engine is unsure of.
        OrderedReader reader({ japanese, { { "RT", 20, 40, 95 } } }, { {}, { { "終了", 20, 40, 97 } } });
        OcrEngine engine(reader);
        EXPECT_EQ(engine.recognize_picture(two_blocks(), false, 2), "ネットワーク\n設定\nRT");
        EXPECT_EQ(engine.recognize_picture(two_blocks(), true, 2), "ネットワーク\n設定\n終了");
    }

    // Reads each block of two_blocks() in two steps, the first reading and
    // its finish (the words read again), and records the steps in the order
    // they ran; a block read in one step is recorded as "whole".
    class StagedReader final : public platform::TextRecognizer {
    public:
        using Lines = std::vector<platform::RecognizedLine>;
        struct Failing {
            bool first = false, finish = false;
        };
        StagedReader() = default;
        explicit StagedReader(Failing failing)
            : m_failing(failing)
        {
        }
        std::vector<platform::RecognizerLanguage> languages() const override { return { { "en-US", "" }, { "ja", "" } }; }
        std::expected<Lines, std::string> recognize_lines(
            const pixels::RgbaImage& image, std::span<const std::string>, const platform::StopRequested&) const override
        {
            note("whole");
            return block_lines(image.width);
        }
        std::expected<std::unique_ptr<platform::FirstReading>, std::string> read_first(platform::GreyPicture picture,
            std::span<const std::string>, const platform::StopRequested&) const override
        {
            note("first");
            if (m_failing.first)
                return std::unexpected(std::string("the first reading failed"));
            return std::make_unique<Staged>(*this, block_lines(picture.width));
        }
        std::uint32_t max_image_dimension() const override { return 10000; }
        std::vector<std::string> steps() const
        {
            std::lock_guard lock(m_mutex);
            return m_steps;
        }

    private:
        class Staged final : public platform::FirstReading {
        public:
            Staged(const StagedReader& reader, Lines lines)
                : m_reader(reader)
                , m_lines(std::move(lines))
            {
            }
            std::expected<Lines, std::string> finish(const platform::StopRequested&) override
            {
                m_reader.note("finish");
                if (m_reader.m_failing.finish)
                    return std::unexpected(std::string("a word read again failed"));
                return m_lines;
            }

        private:
            const StagedReader& m_reader;
            Lines m_lines;
        };
        // The two-line block is wider than the other.
        static Lines block_lines(std::uint32_t width)
        {
            return width > 200 ? Lines { { "first", 20, 40, 90 }, { "second", 48, 68, 90 } } : Lines { { "third", 20, 40, 90 } };
        }
        void note(std::string step) const
        {
            std::lock_guard lock(m_mutex);
            m_steps.push_back(std::move(step));
        }
        Failing m_failing;
        mutable std::mutex m_mutex;
        mutable std::vector<std::string> m_steps;
    };

    // On several threads, where each holds a pair of models while it reads,
    // every block has its first reading before any block's words are read
    // again, so the models that read them again never load beside the
    // pairs; the index, on one thread, reads each block whole in turn. A
    // failure of either step is the recognition's.
    TEST(OcrEngine, OnSeveralThreadsEveryBlockIsReadBeforeAnyWordIsReadAgain)
    {
        const std::vector<std::string> staged { "first", "first", "finish", "finish" };
        for (const unsigned threads : { 2u, 4u }) {
            StagedReader reader;
            OcrEngine engine(reader);
            EXPECT_EQ(engine.recognize_picture(two_blocks(), true, threads), "first\nsecond\nthird");
            EXPECT_EQ(reader.steps(), staged) << threads << " threads";
        }
        StagedReader reader;
        OcrEngine engine(reader);
        EXPECT_EQ(engine.recognize_picture(two_blocks(), false, 1), "first\nsecond\nthird");
        EXPECT_EQ(reader.steps(), (std::vector<std::string> { "whole", "whole" }));

        const std::pair<StagedReader::Failing, std::string> failures[] = {
            { { .first = true }, "the first reading failed" },
            { { .finish = true }, "a word read again failed" },
        };
        for (const auto& [failing, error] : failures) {
            StagedReader failing_reader(failing);
            OcrEngine failing_engine(failing_reader);
            auto text = failing_engine.recognize_picture(two_blocks(), false, 2);
            ASSERT_FALSE(text) << error;
            EXPECT_EQ(text.error(), error);
        }
    }

    // Reads two_blocks() with the English model first as scripted, and a
    // line of its two-line block read again Japanese first as scripted for
    // the enlargement it is read at: the block's (twice the picture's) or
    // twice that.
    class DoubtingReader final : public platform::TextRecognizer {
    public:
        using Lines = std::vector<platform::RecognizedLine>;
        DoubtingReader(Lines two, Lines at_twice, Lines at_four_times)
            : m_two(std::move(two))
            , m_at_twice(std::move(at_twice))
            , m_at_four_times(std::move(at_four_times))
        {
        }
        std::vector<platform::RecognizerLanguage> languages() const override { return { { "en-US", "" }, { "ja", "" } }; }
        std::expected<Lines, std::string> recognize_lines(
            const pixels::RgbaImage& image, std::span<const std::string> tags, const platform::StopRequested&) const override
        {
            std::lock_guard lock(m_mutex);
            if (tags.front() != "ja")
                return image.width > 200 ? m_two : Lines { { "終了", 20, 40, 90, 90, 90 } };
            // The block's lines are 136 pixels wide with their margins.
            const bool four_times = image.width > 400;
            m_asked.push_back(four_times ? "ja at four times" : "ja at twice");
            return four_times ? m_at_four_times : m_at_twice;
        }
        std::uint32_t max_image_dimension() const override { return 10000; }
        std::vector<std::string> asked() const
        {
            std::lock_guard lock(m_mutex);
            return m_asked;
        }

    private:
        Lines m_two, m_at_twice, m_at_four_times;
        mutable std::mutex m_mutex;
        mutable std::vector<std::string> m_asked;
    };

    // A word the engine doubts (a kanji misread among the block's lines,
    // a name's kanji read as Latin) is read again alone, Japanese first.
    TEST(OcrEngine, ALineWithADoubtfulWordIsReadAgainAloneAndTakenWhenClearlySurer)
    {
        using Line = platform::RecognizedLine;
        const Line settings { "設定", 48, 68, 90, 90, 90 };
        // Line: text, rows, confidence, weakest word, weakest word of kana or kanji.
        struct Case {
            std::string name;
            Line first; // the block's first line, as its block read it
            DoubtingReader::Lines at_twice, at_four_times;
            std::string line; // as read in the end
        };
        const Case cases[] = {
            { "its doubtful kanji clearly surer: taken", { "約2合高速", 20, 40, 78, 27, 27 },
                { { "約2倍高速", 20, 40, 82, 53, 53 } }, {}, "約2倍高速" },
            // Its least sure glyph as unsure alone as among the block's lines.
            { "other kanji, clearly surer as a line: taken", { "約2合高速", 20, 40, 78, 27, 27 },
                { { "約2倍高速", 20, 40, 86, 27, 27 } }, {}, "約2倍高速" },
            { "other kanji, hardly surer as a line: kept", { "約2合高速", 20, 40, 78, 27, 27 },
                { { "約2倍高速", 20, 40, 81, 40, 40 } }, {}, "約2合高速" },
            { "the same kanji spaced otherwise, surer as a line: kept", { "約 2 合 高速", 20, 40, 78, 27, 27 },
                { { "約2合高速", 20, 40, 88, 30, 30 } }, {}, "約 2 合 高速" },
            { "the line less sure: kept", { "約2合高速", 20, 40, 78, 27, 27 }, { { "約2倍高速", 20, 40, 70, 60, 60 } }, {},
                "約2合高速" },
            { "fewer kanji, the English model's Latin: kept", { "報告書第2版", 20, 40, 77, 11, 11 },
                { { "RAB 第2版", 20, 40, 85, 66, 66 } }, {}, "報告書第2版" },
            { "as many kanji, its date read otherwise: kept", { "2024-03-01 請求書.pdf", 20, 40, 70, 30, 30 },
                { { "2624-63-61 請求書.pdf", 20, 40, 85, 60, 60 } }, {}, "2024-03-01 請求書.pdf" },
            { "Latin read from kanji, read right larger: taken", { "SiH SF.docx", 20, 40, 34, 0, 100 }, {},
                { { "議事録.docx", 20, 40, 82, 64, 64 } }, "議事録.docx" },
            { "Latin read from kanji, Latin again larger: kept", { "SiH SF.docx", 20, 40, 34, 0, 100 }, {},
                { { "Si GR.docx", 20, 40, 90, 80, 100 } }, "SiH SF.docx" },
        };
        for (const bool all_languages : { true, false })
            for (const auto& c : cases) {
                DoubtingReader reader({ c.first, settings }, c.at_twice, c.at_four_times);
                OcrEngine engine(reader);
                auto text = engine.recognize_picture(two_blocks(), all_languages, 2);
                ASSERT_TRUE(text) << c.name << ": " << text.error();
                EXPECT_EQ(*text, c.line + "\n設定\n終了") << c.name << ", all languages " << all_languages;
            }
        // A line of kanji is read again at the block's enlargement, a line
        // of Latin read from kanji larger; a Latin word beside sure kanji (a
        // listing's "-rw-r--r--") or in a sure line of Latin is not doubted.
        struct Asked {
            std::string name;
            Line first;
            std::size_t at_twice, at_four_times;
        };
        const Asked asked[] = {
            { "a doubtful kanji", { "約2合高速", 20, 40, 78, 27, 27 }, 1, 0 },
            { "a kanji read fairly sure", { "約2倍高束", 20, 40, 80, 51, 51 }, 1, 0 },
            { "no doubtful word", { "約2倍高速", 20, 40, 82, 60, 60 }, 0, 0 },
            { "no place", { "約2合高速", 0, 0, 78, 27, 27 }, 0, 0 },
            { "a doubtful Latin word beside sure kanji", { "-tw-r--r-- 請求書.pdf", 20, 40, 80, 20, 90 }, 0, 0 },
            // Read at the block's enlargement as a line read as Latin among
            // Japanese is, once.
            { "Latin read from kanji", { "SiH SF.docx", 20, 40, 34, 0, 100 }, 1, 1 },
            { "a sure line of Latin", { "-tw-r--r-- report.pdf", 20, 40, 85, 20, 100 }, 1, 0 },
        };
        for (const auto& a : asked) {
            DoubtingReader reader({ a.first, settings }, {}, {});
            OcrEngine engine(reader);
            ASSERT_TRUE(engine.recognize_picture(two_blocks(), true, 2)) << a.name;
            const auto reads = reader.asked();
            EXPECT_EQ(std::size_t(std::ranges::count(reads, "ja at twice")), a.at_twice) << a.name;
            EXPECT_EQ(std::size_t(std::ranges::count(reads, "ja at four times")), a.at_four_times) << a.name;
        }
    }

    TEST(OcrEngine, PassesPairJapaneseWithEnglishWhereTheyStandAndKeepOtherLanguagesApart)
    {
        using Pass = RecognitionPass;
        struct Case {
            std::vector<std::string> installed;
            std::vector<Pass> index, region;
        };
        const Case cases[] = {
            { { "en-US", "ja" }, { Pass { { "en-US", "ja" } } }, { Pass { { "en-US", "ja" } } } },
            { { "de", "en-US", "ja", "ko" }, { Pass { { "en-US", "ja" } } },
                { Pass { { "de" } }, Pass { { "en-US", "ja" } }, Pass { { "ko" } } } },
            { { "en-GB" }, { Pass { { "en-GB" } } }, { Pass { { "en-GB" } } } },
            { { "ja", "ko" }, { Pass { { "ja" } } }, { Pass { { "ja" } }, Pass { { "ko" } } } },
            { { "de" }, {}, { Pass { { "de" } } } },
        };
        for (const auto& c : cases) {
            std::vector<ScriptedRecognizer::Language> languages;
            for (const auto& tag : c.installed)
                languages.push_back({ tag, {} });
            ScriptedRecognizer recognizer(languages);
            OcrEngine engine(recognizer);
            EXPECT_EQ(engine.passes(false), c.index) << c.installed.front();
            EXPECT_EQ(engine.passes(true), c.region) << c.installed.front();
        }
    }

    TEST(OcrEngine, FailsWithoutAnyUsableLanguageOrImage)
    {
        auto codec = platform::make_linux_image_codec();
        auto png = testing::white_png(*codec, 40, 20);
        ScriptedRecognizer none({});
        OcrEngine engine(none);
        for (bool all : { false, true }) {
            auto text = engine.recognize_text(testing::bytes_of(png), all);
            ASSERT_FALSE(text);
            EXPECT_TRUE(text.error().starts_with("no OCR engine: ")) << text.error();
        }
        ScriptedRecognizer english(std::vector<ScriptedRecognizer::Language> { { "en-US", { "x" } } });
        EXPECT_FALSE(OcrEngine(english).recognize_text(testing::bytes_of("not an image"), false));
        EXPECT_TRUE(engine.language_list().empty());

        // A picture declaring 40,000 × 40,000 pixels is refused by the
        // decoders before any pixel memory, and nothing is recognised.
        auto bomb = OcrEngine(english).recognize_text(orvane::testing::bomb_png_bytes(), false);
        ASSERT_FALSE(bomb);
        EXPECT_EQ(bomb.error(), "Memory limit exceeded");
        EXPECT_TRUE(english.calls().empty());
    }

    TEST(OcrEngine, ResultTextKeepsEmptyLinesOnlyAfterTheFirstText)
    {
        EXPECT_EQ(ocr_result_text({ "a", "", "b" }), "a\n\nb");
        EXPECT_EQ(ocr_result_text({ "", "b" }), "b");
        EXPECT_EQ(ocr_result_text({ "a", "" }), "a\n");
        EXPECT_EQ(ocr_result_text({}), "");
    }

    OcrLanguageRun run(std::string tag, std::string text, std::uint64_t score)
    {
        return { std::move(tag), std::move(text), score };
    }

    TEST(OcrEngine, AllLanguagesPathPrefersDominantScriptThenCloseEnglishThenBestScore)
    {
        auto hangul10 = repeat("한", 10) + repeat("a", 10);
        auto hangul3 = repeat("한", 3) + repeat("a", 17);
        struct Case {
            std::string name;
            std::vector<OcrLanguageRun> runs;
            std::string expected;
        };
        const Case cases[] = {
            { "dominant Hangul wins", { run("en-US", "english words here", 90), run("ko", hangul10, 20) }, hangul10 },
            { "three Hangul are not dominant", { run("en-US", "english", 17), run("ko", hangul3, 20) }, "english" },
            { "earlier English of two", { run("en-US", "us text", 100), run("en-GB", "gb text", 100) }, "us text" },
            { "English far below the best", { run("en-US", "abc", 10), run("ja", "日本語のテキスト", 100) },
                "日本語のテキスト" },
            { "tie on the best score: the later", { run("de", "eins", 50), run("fr", "deux", 50) }, "deux" },
            { "an English run of mostly non-Latin letters does not qualify",
                { run("en-US", "日本語テキスト abc", 10), run("ja", "日本語のテキストです", 10) }, "日本語のテキストです" },
            { "a pass with English among its languages reads English",
                { run("de", "deutscher Text hier", 100), run("en-US+ja", "english text", 90) }, "english text" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(choose_language_run(c.runs), c.expected) << c.name;
    }

    TEST(OcrEngine, AllLanguagesPathSkipsFailingLanguagesAndListsTheRest)
    {
        auto codec = platform::make_linux_image_codec();
        auto png = testing::inked_png(*codec, 200, 60);
        ScriptedRecognizer recognizer(
            { { "de", {}, true }, { "en-US", {} }, { "ja", {} }, { "en-US+ja", { "Hello", "world" } } });
        OcrEngine engine(recognizer);
        EXPECT_EQ(engine.recognize_text(testing::bytes_of(png), true), "Hello\nworld");
        EXPECT_EQ(recognizer.calls().size(), 2u);
        EXPECT_EQ(engine.language_list(), (std::vector<std::string> { "de", "en-US", "ja" }));
    }

}
}
