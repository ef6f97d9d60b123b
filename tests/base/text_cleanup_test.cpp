#include "base/text_cleanup.h"

#include <gtest/gtest.h>

#include <string>

namespace orvane::base {
namespace {

    struct TextCase {
        std::string input;
        std::string expected;
    };

    TEST(TextCleanup, CollapseWhitespaceJoinsWordsAndDropsSpacesNextToJapanese)
    {
        const TextCase cases[] = {
            { "  A\u3000 B  ", "A B" },
            { "漢 字", "漢字" },
            { "日本 語", "日本語" },
            { "A 日本", "A日本" },
            { "a  \n b", "a b" },
            { "Hello\nworld", "Hello world" },
            { "こんにちは\n世界", "こんにちは世界" },
            { "x\t\u00a0\u2003y", "x y" },
            { "", "" },
            { " \n\u3000 ", "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(collapse_whitespace(c.input), c.expected) << "input: " << c.input;
    }

    TEST(TextCleanup, RepairSentenceEndingFixesOnlyTheTwoMisreadEndings)
    {
        const TextCase cases[] = {
            { "そうで魂 ", "そうです。" },
            { "ありま魂", "あります。" },
            { "かわい魂", "かわい魂" },
            { "魂", "魂" },
            { "で魂", "です。" },
            { "plain line  ", "plain line  " },
        };
        for (const auto& c : cases)
            EXPECT_EQ(repair_sentence_ending(c.input), c.expected) << "input: " << c.input;
    }

    TEST(TextCleanup, CleanLinesCollapsesEachLineAndDropsEmptyOnes)
    {
        const TextCase cases[] = {
            { "  Hello  world\n\nこんにちは 世界", "Hello world\nこんにちは世界" },
            { "one\r\ntwo\r\n", "one\ntwo" },
            { "\n\n  \n", "" },
            { "ends in English でした で魂", "ends in Englishでしたです。" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(clean_ocr_lines(c.input), c.expected) << "input: " << c.input;
    }

    TEST(TextCleanup, RepairIdentifiersMendsOnlyWhereTheCharactersRoundLeaveNoDoubt)
    {
        const TextCase cases[] = {
            // A shell variable's name starts with a letter.
            { "echo \"$0UT\"", "echo \"$OUT\"" },
            { "cp a.txt $0UT_DIR/", "cp a.txt $OUT_DIR/" },
            { "echo $0 $1", "echo $0 $1" },
            { "cost $05", "cost $05" },
            // A bare expansion's "$" read as "S", the variable named
            // elsewhere in the text, where its "$" reads right.
            { "OUT=${OUT:-build/tool}\nmkdir -p \"SOUT\"\necho SOUT.", "OUT=${OUT:-build/tool}\nmkdir -p \"$OUT\"\necho $OUT." },
            { "export OUT=build\necho \"SOUT\"", "export OUT=build\necho \"$OUT\"" },
            { "cp \"${SRC_DIR}\" SSRC_DIR/", "cp \"${SRC_DIR}\" $SRC_DIR/" },
            { "SOUT of stock", "SOUT of stock" },
            { "OUT=1\nSOUTH and SOUT_2", "OUT=1\nSOUTH and SOUT_2" },
            { "SIZE=3\nSSIZE and SIZE", "SIZE=3\n$SIZE and SIZE" },
            { "open(path, elect=True)\nSelect", "open(path, elect=True)\nSelect" },
            { "if OUT == 1\nSOUT", "if OUT == 1\nSOUT" },
            // The optimisation level beside other options.
            { "gcc -02 -Wall -c src/report.c", "gcc -O2 -Wall -c src/report.c" },
            { "report_tool -0 csv --out \"$OUT\"", "report_tool -O csv --out \"$OUT\"" },
            { "gcc -03 -o build/tool", "gcc -O3 -o build/tool" },
            { "low -02 high 4", "low -02 high 4" },
            { "gcc -05 -Wall", "gcc -05 -Wall" },
            { "range 3-02 -Wall", "range 3-02 -Wall" },
            // A lower-case extension holds no capital I.
            { "quarterly_summary.xIsx 18.4 kB", "quarterly_summary.xlsx 18.4 kB" },
            { "build.Iog and notes.txt", "build.log and notes.txt" },
            { "README.md LICENSE.TXT photo.JPG", "README.md LICENSE.TXT photo.JPG" },
            { "See Fig.II here", "See Fig.II here" },
            { "end. It works", "end. It works" },
            // Each line on its own: an option on another line is no option here.
            { "-02 -Wall\n-02 low", "-O2 -Wall\n-02 low" },
            { "", "" },
        };
        for (const auto& c : cases)
            EXPECT_EQ(repair_identifiers(c.input), c.expected) << "input: " << c.input;
        EXPECT_EQ(clean_ocr_lines("gcc  -02 -Wall\nsummary.xIsx"), "gcc -O2 -Wall\nsummary.xlsx");
        EXPECT_EQ(clean_ocr_lines("OUT=build\r\n\n  echo  \"SOUT\""), "OUT=build\necho \"$OUT\"");
    }

    std::string repeat(const std::string& piece, int count)
    {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += piece;
        return out;
    }

    TEST(TextCleanup, MostlyJapaneseNeedsFifteenPercentOfLettersAndDigits)
    {
        EXPECT_TRUE(is_mostly_japanese(repeat("あ", 15) + repeat("a", 85)));
        EXPECT_FALSE(is_mostly_japanese(repeat("あ", 14) + repeat("a", 86)));
        // Punctuation and spaces outside the Japanese ranges count for neither side.
        EXPECT_TRUE(is_mostly_japanese("。 !!! ???"));
        EXPECT_FALSE(is_mostly_japanese(" !? "));
        EXPECT_FALSE(is_mostly_japanese(""));
    }

    TEST(TextCleanup, DominantScriptCountsTheLargestGroup)
    {
        EXPECT_EQ(dominant_script_count("안녕하세요 Привет мир"), 9u);
        EXPECT_EQ(dominant_script_count("hello 日本"), 0u);
        EXPECT_EQ(dominant_script_count("αβγ שלום"), 4u);
    }

    TEST(TextCleanup, LetterAndLatinCountsCoverEveryScript)
    {
        EXPECT_EQ(letter_digit_count("a1 ü日 ٣!"), 5u);
        EXPECT_TRUE(is_mostly_latin("Grüße aus Köln"));
        EXPECT_FALSE(is_mostly_latin("Привет abc"));
        EXPECT_FALSE(is_mostly_latin("123 !!"));
        EXPECT_EQ(code_point_count("aé日"), 3u);
        EXPECT_TRUE(holds_kana_or_kanji("RT 終了"));
        EXPECT_TRUE(holds_kana_or_kanji("メモ"));
        EXPECT_FALSE(holds_kana_or_kanji("photo_0412.png。８３０ＫＢ「x」"));
    }

}
}
