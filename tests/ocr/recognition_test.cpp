#include "base/text_cleanup.h"
#include "ocr/engine.h"
#include "ocr/ocr_worker.h"

#include "ocr_support.h"
#include "screen_corpus.h"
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

    using Reading = std::pair<const char*, std::expected<std::string, std::string>>;

    // The picture read by the region flow and by the index road (its PNG,
    // as the library keeps a capture).
    std::vector<Reading> both_roads(Engine& e, const pixels::RgbaImage& image)
    {
        const auto png = *e.codec->encode_png(image);
        std::vector<Reading> roads;
        roads.emplace_back("region", ocr_worker(e.engine, image));
        roads.emplace_back("index", e.engine.recognize_text(testing::bytes_of(png), false));
        return roads;
    }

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
            auto text = ocr_worker(e.engine, image);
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
            auto text = ocr_worker(e.engine, testing::render_text_fixture(fixture));
            ASSERT_TRUE(text) << fixture.name << ": " << text.error();
            EXPECT_EQ(*text, fixture.text) << fixture.name;
        }
        EXPECT_EQ(read, 4) << "the fixture set no longer holds the 12 and 14 px Japanese phrase";
    }

    // The lines of `text`, each without its spaces.
    std::vector<std::string> lines_without_spaces(const std::string& text)
    {
        std::vector<std::string> lines;
        for (std::size_t at = 0; at <= text.size();) {
            auto end = std::min(text.find('\n', at), text.size());
            lines.push_back(without_spaces(text.substr(at, end - at)));
            at = end + 1;
        }
        return lines;
    }

    // The text holds the word with at most one misread character in four
    // (a word read is not a word dropped): the fewest edits that turn it
    // into some stretch of the text, on code points.
    bool holds_word(const std::string& text, const std::string& word)
    {
        auto points = [](const std::string& utf8) {
            std::u32string out;
            for (std::size_t i = 0; i < utf8.size();) {
                auto lead = static_cast<unsigned char>(utf8[i]);
                std::size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
                char32_t c = length == 1 ? lead : lead & (0x3f >> (length - 1));
                for (std::size_t k = 1; k < length && i + k < utf8.size(); ++k)
                    c = c << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3f);
                out.push_back(c);
                i += length;
            }
            return out;
        };
        const auto haystack = points(text), needle = points(word);
        // cost[j]: edits for the needle so far to end at haystack[j - 1].
        std::vector<std::size_t> cost(haystack.size() + 1, 0);
        for (std::size_t i = 1; i <= needle.size(); ++i) {
            std::vector<std::size_t> next(haystack.size() + 1, i);
            for (std::size_t j = 1; j <= haystack.size(); ++j)
                next[j] = std::min({ cost[j - 1] + (needle[i - 1] == haystack[j - 1] ? 0 : 1), cost[j] + 1, next[j - 1] + 1 });
            cost = std::move(next);
        }
        return *std::ranges::min_element(cost) <= needle.size() / 4;
    }

    // The sample of the screen corpus of that name; an empty one, and a
    // failure, when there is none.
    testing::ScreenSample corpus_sample(const std::string& name)
    {
        for (auto& sample : testing::screen_corpus())
            if (sample.name == name)
                return std::move(sample);
        ADD_FAILURE() << "the screen corpus has no " << name;
        return {};
    }

    // Words the region flow lost: the Japanese of mixed lines (the English
    // model read the kana as Latin and won), menu shortcuts, the quoted
    // date of a code line and table cells (short words the sparse reading
    // took for noise), and the lines of panels side by side (read across
    // both, one line of each in turn).
    TEST(OcrRecognition, RegionWorkerKeepsTheWordsOfScreensOfMixedTextMenusCodeAndTables)
    {
        namespace w = testing::widgets;
        namespace content = testing::content;
        const auto& light = testing::palettes()[0];
        const auto& dark = testing::palettes()[1];
        const auto& coloured = testing::palettes()[2];
        struct Case {
            std::string name;
            testing::ScreenSample sample;
            std::vector<std::string> lines; // each read as one line, spaces aside
        };
        auto sample = [](const std::string& name, const testing::Palette& p, auto draw) {
            return testing::sample_of(name, testing::Script::english, p, 12, draw);
        };
        const Case cases[] = {
            { "mixed settings",
                sample("mixed", light,
                    [&](testing::Canvas* c, int x, int y) {
                        return w::settings(c, x, y, content::mixed_settings(), { "Lato, IPAGothic", 13, true }, light);
                    }),
                { "Bluetoothをオフにする", "Wi-Fiネットワークに自動で接続オン", "VPN接続を使用するオフ",
                    "プロキシのポート番号8080" } },
            // Its values stand beside three of its five labels: the
            // labels and the values were read as two lists.
            { "settings values beside some labels",
                sample("mixed", coloured,
                    [&](testing::Canvas* c, int x, int y) {
                        return w::settings(
                            c, x, y, content::mixed_settings(), { "Lato, IPAGothic", 16, true }, coloured);
                    }),
                { "Wi-Fiネットワークに自動で接続オン", "VPN接続を使用するオフ", "プロキシのポート番号8080" } },
            { "menu shortcuts",
                sample("menu", dark,
                    [&](testing::Canvas* c, int x, int y) {
                        return w::menu(c, x, y, content::english_menu(), { "DejaVu Sans", 12, true }, dark);
                    }),
                { "NewWindowCtrl+N", "SaveCtrl+S", "CloseTabCtrl+W", "QuitCtrl+Q" } },
            { "a quoted date in code",
                sample("code", dark,
                    [&](testing::Canvas* c, int x, int y) {
                        return w::text_panel(c, x, y, content::code(), true, { "Liberation Mono", 10, true }, dark);
                    }),
                // The editor's line numbers and its closing brace's line too.
                { "2constreleased=\"2024-03-15\";", "3functionparseDate(text,zone){", "7}" } },
            { "table cells",
                sample("table", coloured,
                    [&](testing::Canvas* c, int x, int y) {
                        return w::table(c, x, y, content::english_table(), { "Liberation Sans", 13, true }, coloured);
                    }),
                { "report-q1.pdf2.4MB2024-01-12alice", "budget.xlsx96KB2024-02-02alice",
                    "backup.tar.gz1.2GB2023-12-24root" } },
            // The English model, asked first, read a short Japanese item
            // as Latin ("RT").
            { "a short Japanese menu item",
                sample("menu-ja", coloured,
                    [&](testing::Canvas* c, int x, int y) {
                        return w::menu(c, x, y, content::japanese_menu(), { "Lato, IPAGothic", 16, true }, coloured);
                    }),
                { "終了Ctrl+Q", "上書き保存Ctrl+S" } },
            // Read as whole rows, a small table lost the cells of one
            // script among the other's.
            { "small Japanese table cells",
                sample("table-ja", light,
                    [&](testing::Canvas* c, int x, int y) {
                        return w::table(c, x, y, content::japanese_table(), { "IPAGothic", 11, true }, light);
                    }),
                { "名前種類更新日作成者", "会議の議事録メモ三月十二日佐藤", "新製品の資料スライド一月九日田中" } },
            // A name alone in its cell, among the names of its column, is
            // no stray kana of a line of Latin ("佐藤" became "{ih").
            { "Japanese names in a table's column", corpus_sample("ja-table-IPAGothic-13px-dark-aliased"),
                { "三月十二日佐藤", "二月二十日鈴木" } },
        };
        Engine e;
        for (const auto& c : cases) {
            auto text = ocr_worker(e.engine, c.sample.image);
            ASSERT_TRUE(text) << c.name << ": " << text.error();
            auto lines = lines_without_spaces(*text);
            for (const auto& line : c.lines)
                EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& read) { return holds_word(read, line); }))
                    << c.name << ": " << line << " is not one line of\n" << *text;
        }

        // A code editor beside a terminal: each line read whole, neither
        // panel's lines woven into the other's.
        testing::Canvas screen(1000, 260, { 0xe4, 0xe6, 0xea });
        auto left = w::text_panel(&screen, 10, 10, content::code(), true, { "DejaVu Sans Mono", 13, true }, dark);
        w::text_panel(&screen, 10 + left.width + 30, 24, content::terminal(), false, { "Liberation Mono", 12, true },
            testing::terminal_palette(dark));
        auto text = ocr_worker(e.engine, screen.image());
        ASSERT_TRUE(text) << text.error();
        auto lines = lines_without_spaces(*text);
        for (const std::string whole : { "functionparseDate(text,zone){", "total48", "Builttargetparser_tests" })
            EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& line) { return line.find(whole) != std::string::npos; }))
                << whole << " is not one line of\n" << *text;
        for (const auto& line : lines)
            EXPECT_FALSE(line.find("dana") != std::string::npos
                && (line.find("parseDate") != std::string::npos || line.find("return") != std::string::npos))
                << "a line of both panels: " << line;
    }

    // Real windows where one model's reading of the other's script was
    // kept: the English model, asked first, read kanji as short Latin
    // ("佐藤、田中" as "AR. AR,", "5階" as "SH") and a sentence of a small
    // mixed document as Latin, and the Japanese model read a lone brace of
    // code as "て".
    TEST(OcrRecognition, WordsOfRealWindowsAreReadInTheirOwnScript)
    {
        struct Case {
            std::string grab;
            std::vector<std::string> lines; // each within one line read, spaces aside
            std::vector<std::string> misread; // in no line read
        };
        const Case cases[] = {
            { "xterm-japanese-light.png", { "参加者:佐藤、田中", "場所:本社5階会議室B", "-rw-r--r--1useruser2048report.pdf" },
                { "AR" } },
            { "xterm-japanese-dark.png", { "場所:本社5階会議室B", "参加者:佐藤、田中" }, { "SH", "AP" } },
            { "xterm-japanese-small.png", { "場所:本社5階会議室B", "参加者:佐藤、田中、Smith" }, { "SH" } },
            { "xterm-code-green.png", { "intsize=0;", "returnsize;" }, { "て" } },
            { "document-mixed-small.png",
                { "新しいバージョンでは画像の読み込みの速度が向上し、メモリの使用量も減りました。Theexportdialog",
                    "nowremembersthelastfolder." },
                { "HROMAR" } },
        };
        Engine e;
        for (const auto& c : cases) {
            auto text = ocr_worker(e.engine, testing::window_grab(c.grab));
            ASSERT_TRUE(text) << c.grab << ": " << text.error();
            const auto lines = lines_without_spaces(*text);
            for (const auto& line : c.lines)
                EXPECT_TRUE(std::ranges::any_of(lines, [&](const std::string& read) { return holds_word(read, line); }))
                    << c.grab << ": " << line << " is not one line of\n" << *text;
            for (const auto& wrong : c.misread)
                EXPECT_EQ(without_spaces(*text).find(wrong), std::string::npos) << c.grab << ": " << wrong << " in\n" << *text;
        }
        // The brace stands alone on its line.
        auto code = ocr_worker(e.engine, testing::window_grab("xterm-code-green.png"));
        ASSERT_TRUE(code) << code.error();
        const auto code_lines = lines_without_spaces(*code);
        EXPECT_NE(std::ranges::find(code_lines, "{"), code_lines.end()) << *code;
    }

    // A GTK file chooser: its sidebar of places and its list of files,
    // side by side between a separator, were read as a table, one line of
    // each in turn, and each line's icon as "©", "@", "PS".
    TEST(OcrRecognition, AFileChoosersSidebarAndFileListAreReadApartWithoutTheirIcons)
    {
        Engine e;
        auto text = ocr_worker(e.engine, testing::window_grab("file-chooser.png"));
        ASSERT_TRUE(text) << text.error();
        const auto lines = lines_without_spaces(*text);
        const std::vector<std::string> sidebar { "Recent", "Home", "Desktop", "ocrs", "OtherLocations" };
        const std::vector<std::string> files { "Documents", "Pictures", "Projects", "budget-2024.ods",
            "meeting-notes.txt", "report-q1.pdf", "screenshot-0412.png", "todo.md" };
        // Each a line of its own, the sidebar's before the list's.
        std::vector<std::ptrdiff_t> at;
        for (const auto& words : { sidebar, files })
            for (const auto& line : words) {
                auto found = std::ranges::find(lines, line);
                EXPECT_NE(found, lines.end()) << line << " is not a line of its own in\n" << *text;
                at.push_back(found - lines.begin());
            }
        EXPECT_TRUE(std::ranges::is_sorted(at)) << "the panes' lines are woven together:\n" << *text;
        for (const std::string icon : { "©", "@", "®", "™" })
            EXPECT_EQ(text->find(icon), std::string::npos) << icon << " in\n" << *text;
    }

    // The engine asks while it reads (once a line), not only before: a stop
    // that comes once the reading began ends the block with nothing read,
    // and a stop never asked for leaves the lines as they are without one.
    TEST(OcrRecognition, AStopEndsABlockWhileTheEngineReadsIt)
    {
        Engine e;
        auto block = testing::render_text_fixture(
            { "en", "Quarterly report draft for the whole team to read", "DejaVu Sans", 14, Theme::light });
        const std::vector<std::string> tags { "ja", "en-US" };
        int asked = 0;
        auto stopped = e.recognizer->recognize_lines(block, tags, [&] { return ++asked > 1; });
        ASSERT_FALSE(stopped);
        EXPECT_EQ(stopped.error(), "OCR recognition stopped");
        auto plain = e.recognizer->recognize_lines(block, tags, {});
        ASSERT_TRUE(plain) << plain.error();
        EXPECT_EQ(e.recognizer->recognize_lines(block, tags, [] { return false; }), plain);
    }

    // The engine kept the Japanese model's reading of a short Latin word
    // the English one was unsure of: "make -]4 test" in a terminal.
    TEST(OcrRecognition, ShortWordsOfALatinLineAreReadAsTheEnglishModelReadsThem)
    {
        Engine e;
        const auto& light = testing::palettes()[0];
        const auto& coloured = testing::palettes()[2];
        struct Case {
            testing::Face face;
            const testing::Palette& palette;
            std::vector<std::string> words;
        };
        const Case cases[] = {
            // "-j4" came back "-]4", "s)" "sj", and "s)" alone, with the
            // edges of "3.21" beside it, was read "‘s)".
            { { "DejaVu Sans Mono", 9, true }, light, { "make-j4test", "(3.21s)" } },
            // The English model read "-j4" beside its neighbours as "-—j4",
            // and only less surely than the Japanese model's "-]4" in its line.
            { { "Nimbus Mono PS", 16, true }, coloured, { "make-j4test" } },
        };
        for (const auto& c : cases) {
            auto terminal = testing::sample_of("terminal", testing::Script::english, c.palette, c.face.pixel_size,
                [&](testing::Canvas* canvas, int x, int y) {
                    return testing::widgets::text_panel(
                        canvas, x, y, testing::content::terminal(), false, c.face, testing::terminal_palette(c.palette));
                });
            auto text = ocr_worker(e.engine, terminal.image);
            ASSERT_TRUE(text) << text.error();
            for (const auto& words : c.words)
                EXPECT_NE(without_spaces(*text).find(words), std::string::npos)
                    << words << " in " << c.face.family << " " << c.face.pixel_size << " px:\n" << *text;
        }
    }

    // The underscores of a name touch, and so do the bars of "==": the
    // engine read each run one glyph short ("__name__" as "_name_", "=="
    // as "="), though its ink is as wide as the run.
    TEST(OcrRecognition, RunsOfTouchingGlyphsInCodeAreReadToTheirLength)
    {
        Engine e;
        const std::string code = "def main(argv):\n    print(len(argv))\n\nif __name__ == \"__main__\":\n"
                                 "    if __debug__:\n        print(argv == None)";
        // As the region flow gives it: without the indents and blank lines.
        const std::string shown = "def main(argv):\nprint(len(argv))\nif __name__ == \"__main__\":\n"
                                  "if __debug__:\nprint(argv == None)";
        auto text
            = ocr_worker(e.engine, testing::render_text_fixture({ "mono", code, "DejaVu Sans Mono", 12, Theme::light }));
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, shown);
    }

    // In a 9 px terminal's file list the Japanese model, asked for letters
    // the English one was unsure of, read "-rw-r--r--" as "-『w-『--『--":
    // no word of a screen without Japanese holds its marks, on either road.
    TEST(OcrRecognition, LatinReadWithJapaneseMarksIsReadAgainAsLatin)
    {
        Engine e;
        for (const auto& [road, text] : both_roads(e, testing::window_grab("xterm-files-9px.png"))) {
            ASSERT_TRUE(text) << road << ": " << text.error();
            EXPECT_NE(text->find("invoice_1187.pdf"), std::string::npos) << road << " read:\n" << *text;
            for (const auto* mark : { "『", "』", "「", "」" })
                EXPECT_EQ(text->find(mark), std::string::npos) << road << " read " << mark << " in:\n" << *text;
        }
    }

    // A 9 px terminal on a dark background listing a folder: its columns
    // stand several characters apart, its lines so close that the engine's
    // boxes of two lines overlap, and the tops of the next line's glyphs
    // under a gap, cut to the rows looked at, were taken for underscores:
    // "drwxr-xr-x_ 3 _root _root". The listing has none, and neither road
    // reads one.
    TEST(OcrRecognition, WideGapsOfASmallDarkTerminalAreNoUnderscores)
    {
        Engine e;
        for (const auto& [road, text] : both_roads(e, testing::window_grab("xterm-listing-9px-dark.png"))) {
            ASSERT_TRUE(text) << road << ": " << text.error();
            EXPECT_NE(text->find("application-registry"), std::string::npos) << road << " read:\n" << *text;
            EXPECT_EQ(text->find('_'), std::string::npos) << road << " read:\n" << *text;
        }
    }

    // The English model, asked first, read "4月15日" of a memo in a
    // terminal as "49158": a word longer than the short ones read again in
    // Japanese, but whose letters stand as wide as kanji; and the Japanese
    // model's box of its "日" reached past the word.
    TEST(OcrRecognition, ALongLatinWordAsWideAsKanjiIsReadAgainInJapanese)
    {
        Engine e;
        auto text = ocr_worker(e.engine, testing::window_grab("xterm-memo-dark.png"));
        ASSERT_TRUE(text) << text.error();
        EXPECT_NE(without_spaces(*text).find("来週の会議:4月15日10:00"), std::string::npos) << *text;
    }

    // A Latin word of a line of Japanese comes back as the English model
    // reads it (the Japanese model's "WiLFI" was kept for "Wi-Fi"), but not
    // where that reading reaches into its neighbour ("アドレス:" became
    // "アドレス&:").
    TEST(OcrRecognition, LatinWordsInALineOfJapaneseAreReadAsTheEnglishModelReadsThemInTheirPlace)
    {
        Engine e;
        const auto& light = testing::palettes()[0];
        auto settings = testing::sample_of("settings", testing::Script::mixed, light, 12,
            [&](testing::Canvas* c, int x, int y) {
                return testing::widgets::settings(
                    c, x, y, testing::content::mixed_settings(), { "Nimbus Sans, IPAGothic", 14, true }, light);
            });
        pixels::RgbaImage dialog;
        for (auto& sample : testing::screen_corpus())
            if (sample.name == "mixed-dialog-LiberationSans-15px-coloured")
                dialog = std::move(sample.image);
        ASSERT_GT(dialog.width, 0u) << "the corpus has no coloured 15 px mixed dialog";
        const std::pair<const pixels::RgbaImage*, const char*> cases[] = {
            { &settings.image, "Wi-Fiネットワークに自動で接続" },
            { &dialog, "IPアドレス:192.168.10.24" },
        };
        for (const auto& [picture, line] : cases) {
            auto text = ocr_worker(e.engine, *picture);
            ASSERT_TRUE(text) << text.error();
            EXPECT_NE(without_spaces(*text).find(line), std::string::npos) << line << " is not in\n" << *text;
        }
    }

    // File names beside Japanese lost their marks on both roads: the
    // underscore between two kanji or under a kanji's box ("報告書第2版",
    // "議事録2026-03-12"), the dot the English model alone left out of
    // ".pdf", the dot after kanji parted from its extension ("議事録.
    // docx"), and every mark of a line the Japanese model led, whose text
    // sets no space between kanji. Kanji in full-width parentheses and a
    // word of kana with dakuten and a long vowel mark are read at both
    // sizes, and at 12 px the names the English model read as Latin ("SiH
    // SF. docx", "A社" as "Att.") and the "倍" the Japanese model read as
    // "合" among the block's other lines.
    TEST(OcrRecognition, UnderscoresAndDotsBesideJapaneseAreKeptOnBothRoads)
    {
        Engine e;
        const std::string names
            = "見積書_A社.pdf\n議事録.docx\n議事録_2026-03-12\n報告書_第2版\n会議（木）バージョン\n約2倍高速";
        struct Case {
            testing::TextFixture fixture;
            std::vector<std::string> lines; // each one line read, spaces aside
        };
        // The full-width parentheses come back as their plain forms.
        const Case cases[] = {
            { { "14 px light", names, "IPAGothic", 14, Theme::light },
                { "見積書_A社.pdf", "議事録.docx", "議事録_2026-03-12", "報告書_第2版", "会議(木)バージョン", "約2倍高速" } },
            { { "14 px dark", names, "IPAGothic", 14, Theme::dark },
                { "見積書_A社.pdf", "議事録.docx", "議事録_2026-03-12", "報告書_第2版", "会議(木)バージョン", "約2倍高速" } },
            { { "12 px light", names, "IPAGothic", 12, Theme::light },
                { "見積書_A社.pdf", "議事録.docx", "議事録_2026-03-12", "報告書_第2版", "会議(木)バージョン", "約2倍高速" } },
            { { "12 px dark", names, "IPAGothic", 12, Theme::dark },
                { "見積書_A社.pdf", "議事録.docx", "報告書_第2版", "会議(木)バージョン", "約2倍高速" } },
        };
        for (const auto& c : cases) {
            for (const auto& [road, text] : both_roads(e, testing::render_text_fixture(c.fixture))) {
                ASSERT_TRUE(text) << c.fixture.name << " " << road << ": " << text.error();
                const auto read = lines_without_spaces(*text);
                for (const auto& line : c.lines)
                    EXPECT_NE(std::ranges::find(read, line), read.end())
                        << c.fixture.name << " " << road << ": " << line << " is not one line of\n" << *text;
            }
        }
    }

    // Each of `lines` is one line of `text`, spaces aside, and none of
    // `misread` stands in it; `where` names the picture and the road.
    void expect_read(const std::string& where, const std::string& text, const std::vector<std::string>& lines,
        const std::vector<std::string>& misread)
    {
        const auto read = lines_without_spaces(text);
        for (const auto& line : lines)
            EXPECT_NE(std::ranges::find(read, line), read.end()) << where << ": " << line << " is not one line of\n" << text;
        for (const auto& wrong : misread)
            EXPECT_EQ(without_spaces(text).find(wrong), std::string::npos) << where << ": " << wrong << " in\n" << text;
    }

    // A terminal's 12 px names, where the block's reading doubted a word:
    // the English model read "議事録" as Latin ("3 HG .docx", "34% &%"),
    // the Japanese model "倍" as "合" and "版" as "上". Read again alone,
    // they are right, and the lines read right in the block (a name's
    // kanji the English model alone reads as "RAB") stay so.
    TEST(OcrRecognition, DoubtfulLinesOfATerminalsJapaneseNamesAreReadAgainAlone)
    {
        struct Case {
            std::string grab;
            std::vector<std::string> lines; // each one line read, spaces aside
            std::vector<std::string> misread; // in no line read
        };
        const Case cases[] = {
            { "xterm-names-12px-light.png",
                { "議事録.docx", "議事録_2026-03-12", "報告書_第2版", "会議(木)バージョン", "約2倍高速" },
                { "HG", "&%", "合", "上" } },
            { "xterm-names-12px-dark.png", { "議事録.docx", "議事録_2026-03-12", "報告書_第2版", "会議(木)バージョン" },
                { "RAB", "パージョン" } },
        };
        Engine e;
        for (const auto& c : cases)
            for (const auto& [road, text] : both_roads(e, testing::window_grab(c.grab))) {
                ASSERT_TRUE(text) << c.grab << " " << road << ": " << text.error();
                expect_read(c.grab + " " + road, *text, c.lines, c.misread);
            }
    }

    // Read among their block's lines, a terminal's small kanji came out as
    // the block was cut, on one road and not another: "約2倍高速" as
    // "約2合高速" on the index road and as "約2倍高束" by the region flow on
    // two or four threads, "報告書_第2版" as "報告書_2上" at 14 px. Read
    // again alone they are right on every road, at every count of threads;
    // so is the underscore of "見積書_A社.pdf", where the engine drew its
    // box of "書" on it in some blocks.
    TEST(OcrRecognition, SmallKanjiReadOtherwiseAmongTheirBlockAreReadAloneOnEveryRoad)
    {
        struct Case {
            std::string grab;
            std::vector<std::string> lines; // each one line read, spaces aside
            std::vector<std::string> misread; // in no line read
        };
        const Case cases[] = {
            { "xterm-names-12px-dark.png",
                { "見積書_A社.pdf", "議事録.docx", "議事録_2026-03-12", "報告書_第2版", "約2倍高速" }, { "合", "束" } },
            { "xterm-names-12px-light.png",
                { "見積書_A社.pdf", "議事録.docx", "議事録_2026-03-12", "報告書_第2版", "約2倍高速" }, { "合", "束" } },
            { "xterm-names-14px-dark.png", { "議事録.docx", "報告書_第2版", "会議(木)バージョン", "約2倍高速" },
                { "2上", "束" } },
            { "xterm-names-14px-light.png", { "議事録.docx", "報告書_第2版", "会議(木)バージョン", "約2倍高速" },
                { "2上", "束" } },
        };
        Engine e;
        for (const auto& c : cases) {
            const auto picture = testing::window_grab(c.grab);
            std::vector<std::pair<std::string, std::expected<std::string, std::string>>> roads;
            const auto png = *e.codec->encode_png(picture);
            roads.emplace_back("index", e.engine.recognize_text(testing::bytes_of(png), false));
            for (unsigned threads : { 1u, 2u, 4u }) {
                auto text = e.engine.recognize_picture(picture, true, threads);
                roads.emplace_back("region on " + std::to_string(threads) + " threads",
                    text ? std::expected<std::string, std::string>(base::clean_ocr_lines(*text)) : text);
            }
            for (const auto& [road, text] : roads) {
                ASSERT_TRUE(text) << c.grab << " " << road << ": " << text.error();
                expect_read(c.grab + " " + road, *text, c.lines, c.misread);
            }
        }
    }

    // The engine parted names at their marks where no space stands in the
    // picture ("sync. json", "config. yaml" in a terminal's small font),
    // and both roads kept its break; a space after a full stop, narrow as
    // it is in some fonts, stays.
    TEST(OcrRecognition, NamesStayWholeWhereTheEngineBrokeThemAtAMark)
    {
        Engine e;
        const std::string listing = "-rw-r--r-- 1 root root 642 sync.json\n-rw-r--r-- 1 root root 2210 known-issues.md\n"
                                    "-rw-r--r-- 1 root root 642 config.yaml\nSee the end. Then read notes.txt first.";
        const std::string prose = "Saved config.yaml to the folder. Next time it loads.\nSee the end. Then read notes.txt first.";
        struct Case {
            testing::TextFixture fixture;
            std::vector<std::string> held; // each as it stands, spaces and all
        };
        const Case cases[] = {
            { { "9 px mono light", listing, "Liberation Mono", 9, Theme::light },
                { "sync.json", "known-issues.md", "config.yaml", "end. Then", "notes.txt" } },
            { { "9 px mono dark", listing, "Liberation Mono", 9, Theme::dark },
                { "sync.json", "known-issues.md", "config.yaml", "end. Then", "notes.txt" } },
            { { "10 px Lato light", prose, "Lato", 10, Theme::light },
                { "config.yaml", "folder. Next", "end. Then", "notes.txt" } },
        };
        for (const auto& c : cases)
            for (const auto& [road, text] : both_roads(e, testing::render_text_fixture(c.fixture))) {
                ASSERT_TRUE(text) << c.fixture.name << " " << road << ": " << text.error();
                for (const auto& held : c.held)
                    EXPECT_NE(text->find(held), std::string::npos)
                        << c.fixture.name << " " << road << ": " << held << " is not in\n" << *text;
            }
    }

    // Among the Japanese names of a table's column, the English model,
    // asked first, read a short cell as Latin: "文書" as "x", "会議メモ.txt"
    // as "Sih x Ext".
    TEST(OcrRecognition, JapaneseCellsAmongAColumnsNamesAreReadInJapanese)
    {
        namespace w = testing::widgets;
        const auto& light = testing::palettes()[0];
        const auto& dark = testing::palettes()[1];
        struct Case {
            testing::ScreenSample sample;
            std::string row;
        };
        const Case cases[] = {
            { testing::sample_of("table-ja", testing::Script::japanese, dark, 13,
                  [&](testing::Canvas* c, int x, int y) {
                      return w::table(c, x, y, testing::content::japanese_table(), { "IPAGothic", 13, false }, dark);
                  }),
                "見積書文書三月十五日山田" },
            { testing::sample_of("table-mixed", testing::Script::mixed, light, 11,
                  [&](testing::Canvas* c, int x, int y) {
                      return w::table(
                          c, x, y, testing::content::mixed_table(), { "Nimbus Sans, IPAGothic", 11, true }, light);
                  }),
                "会議メモ." },
        };
        Engine e;
        for (const auto& c : cases) {
            auto text = ocr_worker(e.engine, c.sample.image);
            ASSERT_TRUE(text) << text.error();
            EXPECT_NE(without_spaces(*text).find(c.row), std::string::npos) << c.row << " is not in\n" << *text;
        }
    }

    // The rows each line stands on put a table's columns, read apart, back
    // together row by row.
    TEST(OcrRecognition, EachLineComesWithTheRowsItStandsOn)
    {
        Engine e;
        auto block = testing::render_text_fixture(
            { "en", "Save changes\nbefore closing?\nCancel", "DejaVu Sans", 14, Theme::light });
        auto lines = e.recognizer->recognize_lines(block, std::vector<std::string> { "en-US", "ja" }, {});
        ASSERT_TRUE(lines) << lines.error();
        ASSERT_EQ(lines->size(), 3u);
        std::uint32_t below = 0;
        for (const auto& line : *lines) {
            EXPECT_GE(line.top, below) << line.text << ": under the line before";
            EXPECT_GE(line.bottom, line.top + 8) << line.text << ": as tall as its letters";
            EXPECT_LE(line.bottom, block.height) << line.text;
            below = line.bottom;
        }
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

    // Every picture the engine is shown is ink the OCR module made dark on
    // white, so the engine's second, inverted reading of each line it is
    // unsure of only cost time: the recognizer reads a picture as given,
    // and light text on a dark ground is read once its ink is made.
    TEST(OcrRecognition, TheEngineReadsLinesAsGivenNeverInverted)
    {
        Engine e;
        const std::string words = "Quarterly report draft for the whole team";
        auto dark = testing::render_text_fixture({ "en", words, "DejaVu Sans", 14, Theme::dark });
        // Alone, and with the model the engine asks after the first.
        for (const auto& tags : { std::vector<std::string> { "en-US" }, std::vector<std::string> { "en-US", "ja" } }) {
            auto as_given = e.recognizer->recognize_lines(dark, tags, {});
            ASSERT_TRUE(as_given) << as_given.error();
            std::string read;
            for (const auto& line : *as_given)
                read += line.text + "\n";
            EXPECT_EQ(read.find("report"), std::string::npos) << tags.size() << " models read " << read;
        }
        auto inked = ocr_worker(e.engine, dark);
        ASSERT_TRUE(inked) << inked.error();
        EXPECT_EQ(without_spaces(*inked), without_spaces(words));
    }

    TEST(OcrRecognition, BlankCropReadsAsEmptyText)
    {
        Engine e;
        pixels::RgbaImage blank { 120, 40, std::vector<std::uint8_t>(120 * 40 * 4, 240) };
        EXPECT_EQ(ocr_worker(e.engine, blank), "");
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
        EXPECT_EQ(recognizer->recognize_lines(pixels::RgbaImage {}, std::vector<std::string> { "ja" }, {}).error(),
            "unknown OCR language: ja");
    }

}
}
