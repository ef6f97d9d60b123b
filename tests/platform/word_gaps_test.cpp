#include "platform/linux/word_gaps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace orvane::platform {
namespace {

    // A line of text as blocks of ink: its letters fill rows 0 to 7 (the
    // line's box, its baseline under row 7), four columns wide and one
    // apart; below them is where an underscore hangs.
    class Sketch {
    public:
        Sketch& letters(int from, int count)
        {
            for (int k = 0; k < count; ++k)
                ink(0, 8, from + 5 * k, from + 5 * k + 4);
            return *this;
        }
        Sketch& ink(int top, int bottom, int left, int right)
        {
            for (int y = top; y < bottom; ++y)
                for (int x = left; x < right; ++x)
                    m_levels[std::size_t(y) * width + std::size_t(x)] = 0;
            return *this;
        }
        // Two rows under the line, where an underscore stands.
        Sketch& low_stroke(int left, int right) { return ink(9, 11, left, right); }
        InkMask mask() const { return InkMask(m_levels.data(), width, height, 1); }

        static constexpr std::uint32_t width = 80, height = 14;

    private:
        std::vector<std::uint8_t> m_levels = std::vector<std::uint8_t>(std::size_t(width) * height, 255);
    };

    struct GapCase {
        const char* what;
        Sketch sketch;
        std::vector<SpacedWord> words;
        std::string gap;
        int limit = 1000; // the next line's top
        int bottom = 8;   // the line's box
    };

    // "abcd" spans columns 0 to 18, and a second word begins where its box
    // does; what stands between them differs.
    TEST(WordGaps, ReadAnUnderscoreOnlyFromALowLevelStrokeOfItsOwn)
    {
        const std::vector<SpacedWord> two { { "abcd", 0, 19, 8 }, { "efgh", 25, 44, 8 } };
        const GapCase cases[] = {
            { "a blank gap is a space", Sketch().letters(0, 4).letters(25, 4), two, " " },
            { "a stroke low in the gap is an underscore joining the two",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25), two, "_" },
            { "a stroke the engine counted to the next word's box is one too",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25),
                { { "abcd", 0, 19, 8 }, { "efgh", 20, 44, 8 } }, "_" },
            { "a stroke read already as the next word's first underscore adds none, and the two join",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25),
                { { "abcd", 0, 19, 8 }, { "_efgh", 20, 44, 8 } }, "" },
            { "a stroke two characters wide after a space's blank is a space and two underscores",
                Sketch().letters(0, 4).letters(35, 4).low_stroke(25, 35),
                { { "abcd", 0, 19, 8 }, { "efgh", 35, 54, 8 } }, " __" },
            { "between two kana a low stroke under strokes of theirs is one of theirs",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(10, 18),
                { { "ファ", 0, 19, 8 }, { "イル", 25, 44, 8 } }, " " },
            { "between two kanji a low stroke with nothing above it is an underscore",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25),
                { { "報告書", 0, 19, 8 }, { "第2版", 25, 44, 8 } }, "_" },
            { "so is one beside kanji whose box overlaps the next word's",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25),
                { { "議事録", 0, 27, 8 }, { "2026", 24, 44, 8 } }, "_" },
            { "a dot after kanji before a Latin word ends no sentence: no space follows it",
                Sketch().letters(0, 4).ink(6, 8, 20, 22).letters(25, 4),
                { { "議事録.", 0, 22, 8 }, { "docx", 25, 44, 8 } }, "" },
            { "after a Latin word it does", Sketch().letters(0, 4).ink(6, 8, 20, 22).letters(25, 4),
                { { "done.", 0, 22, 8 }, { "Next", 25, 44, 8 } }, " " },
            { "beside a Latin word it is an underscore still",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25),
                { { "会議メモ", 0, 19, 8 }, { "v3.txt", 25, 44, 8 } }, "_" },
            { "beside kanji, a stroke before a word whose box begins inside its first letter is an underscore still",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25),
                { { "写真", 0, 19, 8 }, { "0042", 28, 44, 8 } }, "_" },
            { "the lower bar of an \"=\" the engine boxed apart stands on the baseline, no underscore",
                Sketch().letters(0, 4).ink(2, 3, 20, 25).ink(5, 6, 20, 25).letters(31, 4),
                { { "abcd", 0, 19, 8 }, { "=", 20, 25, 6 } }, " " },
            { "a letter the engine left out keeps the space",
                Sketch().letters(0, 4).letters(25, 4).ink(0, 8, 20, 23).low_stroke(20, 25), two, " " },
            { "an underline drawn under both words is none",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(0, 44), two, " " },
            { "a letter's foot reaching into the gap is none",
                Sketch().letters(0, 4).letters(25, 4).ink(7, 8, 15, 22), two, " " },
            { "the next line's ink under the gap is none",
                Sketch().letters(0, 4).letters(25, 4).low_stroke(20, 25), two, " ", 9 },
            { "the top of the next line's glyph under the gap, where the line boxes overlap, is none",
                Sketch().letters(0, 4).letters(25, 4).ink(9, 14, 20, 24), two, " " },
            { "nor is a sliver of one, cut by the block's edge, far under the baseline of a line with descenders",
                Sketch().letters(0, 4).letters(25, 4).ink(8, 12, 25, 29).ink(11, 12, 20, 24),
                { { "abcd", 0, 19, 8 }, { "efgh", 25, 44, 12 } }, " ", 1000, 12 },
            { "a word of underscores a sliver apart joins its word",
                Sketch().letters(0, 4).low_stroke(20, 30), { { "abcd", 0, 19, 8 }, { "__", 20, 30, 8 } },
                "" },
            { "and so does one whose box overlaps its word's", Sketch().letters(0, 4).low_stroke(15, 25),
                { { "abcd", 0, 25, 8 }, { "__", 15, 25, 8 } }, "" },
        };
        for (const auto& c : cases) {
            const auto gaps = word_gaps(c.words, 0, c.bottom, c.limit, c.sketch.mask());
            ASSERT_EQ(gaps.size(), 1u) << c.what;
            EXPECT_EQ(gaps.front(), c.gap) << c.what;
        }
    }

    struct RunCase {
        const char* what;
        Sketch sketch;
        SpacedWord word;
        std::string read;
        int limit = 1000;
    };

    // A word read in a line whose other word, "wxyz" at columns 55 to 74,
    // stands on the baseline; characters five columns apart.
    TEST(WordGaps, RunsOfTouchingGlyphsAreAsLongAsTheirInk)
    {
        const RunCase cases[] = {
            { "underscores read one short at each end of a name",
                Sketch().low_stroke(0, 10).letters(10, 3).low_stroke(25, 35), { "_abc_", 0, 35, 11 }, "__abc__" },
            { "a run read right stays", Sketch().low_stroke(0, 10).letters(10, 3).low_stroke(25, 35),
                { "__abc__", 0, 35, 11 }, "__abc__" },
            { "a run inside a name", Sketch().letters(0, 2).low_stroke(10, 20).letters(20, 2),
                { "ab_cd", 0, 29, 11 }, "ab__cd" },
            { "a word of underscores whose box holds part of its stroke",
                Sketch().low_stroke(0, 10).letters(10, 3), { "_", 0, 4, 11 }, "__" },
            { "two signs of equality read as one",
                Sketch().ink(2, 3, 0, 9).ink(5, 6, 0, 9), { "=", 0, 9, 6 }, "==" },
            { "one sign of equality stays one", Sketch().ink(2, 3, 0, 4).ink(5, 6, 0, 4), { "=", 0, 4, 6 }, "=" },
            { "an underline under the whole word is none of its underscores",
                Sketch().letters(0, 2).letters(10, 2).low_stroke(0, 29), { "ab_cd", 0, 29, 11 }, "ab_cd" },
            { "fewer strokes than runs leave the word as read",
                Sketch().letters(0, 1).low_stroke(5, 15).letters(15, 1).letters(25, 1),
                { "a_b_c", 0, 29, 11 }, "a_b_c" },
            { "the next line's ink under the word is none",
                Sketch().low_stroke(0, 10).letters(10, 3).low_stroke(25, 35), { "_abc_", 0, 35, 11 }, "_abc_", 9 },
        };
        for (const auto& c : cases) {
            auto sketch = c.sketch;
            sketch.letters(55, 4);
            const auto full
                = full_runs({ c.word, { "wxyz", 55, 74, 8 } }, 5.0, 0, 8, c.limit, sketch.mask());
            ASSERT_EQ(full.size(), 2u) << c.what;
            EXPECT_EQ(full.front(), c.read) << c.what;
            EXPECT_EQ(full.back(), "wxyz") << c.what;
        }
        EXPECT_TRUE(full_runs({}, 5.0, 0, 8, 1000, Sketch().mask()).empty());
    }

    // "ab", "cd" and a dot low in the line, "ef" and "gh": letters stand a
    // column apart, characters five wide; the blank between the dot and
    // "ef", the line's spaces, and what the engine read differ.
    TEST(WordGaps, NamesPartedAtAMarkAreWholeWhereNoSpaceStandsInThem)
    {
        struct Case {
            const char* what;
            int gap = 0, space = 6;
            std::vector<std::string> read; // none: "ab", "cd.", "ef", "gh"
            bool parted = false; // the second word and the third
        };
        const Case cases[] = {
            { "a blank as wide as the letters' is within the name", 1, 6, {}, true },
            { "so is one a pixel wider", 2, 6, {}, true },
            { "a blank as wide as the line's spaces is a space after a full stop", 6, 6, {}, false },
            { "a narrow blank where the line's spaces are narrow too is one of them", 2, 3, {}, false },
            { "the mark may begin the next word", 2, 6, { "ab", "cd", ".ef", "gh" }, true },
            { "a hyphen, an underscore and a slash are marks too", 2, 6, { "ab", "cd-", "ef", "gh" }, true },
            { "without a mark, two words stay apart however near", 1, 6, { "ab", "cd", "ef", "gh" } },
            { "so does a mark beside another mark", 1, 6, { "ab", "cd.", "(ef", "gh" } },
        };
        for (const auto& c : cases) {
            const auto texts = c.read.empty() ? std::vector<std::string> { "ab", "cd.", "ef", "gh" } : c.read;
            const int cd = 9 + c.space, ef = cd + 12 + c.gap, gh = ef + 9 + c.space;
            const auto sketch = Sketch().letters(0, 2).letters(cd, 2).ink(6, 8, cd + 10, cd + 12).letters(ef, 2).letters(gh, 2);
            // The engine's boxes keep to the ink of what each word holds.
            const bool mark_begins = texts[2].front() == '.';
            const std::vector<SpacedWord> words { { texts[0], 0, 9, 8 },
                { texts[1], cd, mark_begins ? cd + 9 : cd + 12, 8 },
                { texts[2], mark_begins ? cd + 10 : ef, ef + 9, 8 }, { texts[3], gh, gh + 9, 8 } };
            EXPECT_EQ(parted_names(words, 5.0, 0, 8, sketch.mask()), (std::vector<bool> { false, c.parted, false }))
                << c.what;
        }
        // A line of one name alone has no spaces to measure: under half a
        // character's blank parts no name.
        const auto alone = Sketch().letters(0, 2).ink(6, 8, 10, 12).letters(14, 2);
        EXPECT_EQ(parted_names({ { "cd.", 0, 12, 8 }, { "ef", 14, 23, 8 } }, 5.0, 0, 8, alone.mask()),
            std::vector<bool> { true });
        EXPECT_EQ(parted_names({ { "cd.", 0, 12, 8 }, { "ef", 14, 23, 8 } }, 3.0, 0, 8, alone.mask()),
            std::vector<bool> { false });
        EXPECT_TRUE(parted_names({}, 5.0, 0, 8, alone.mask()).empty());
    }

    TEST(WordGaps, CharacterWidthIsTheMedianOfTheLongerWords)
    {
        EXPECT_DOUBLE_EQ(character_width({ { "abcd", 0, 20, 8 }, { "ef", 25, 45, 8 }, { "ghijk", 50, 75, 8 },
                             { "lmn", 80, 98, 8 } }),
            5.0);
        EXPECT_DOUBLE_EQ(character_width({ { "ab", 0, 12, 8 } }), 6.0);
        EXPECT_DOUBLE_EQ(character_width({}), 0.0);
    }

    TEST(WordGaps, GiveOneGapBetweenEachTwoWords)
    {
        const auto blank = Sketch().mask();
        EXPECT_TRUE(word_gaps({}, 0, 8, 1000, blank).empty());
        EXPECT_TRUE(word_gaps({ { "one", 0, 14, 8 } }, 0, 8, 1000, blank).empty());
        const auto three = Sketch().letters(0, 3).letters(20, 3).letters(40, 3).low_stroke(55, 60);
        EXPECT_EQ(word_gaps({ { "one", 0, 14, 8 }, { "two", 20, 34, 8 }, { "six", 40, 54, 8 },
                                { "ten", 60, 74, 8 } },
                      0, 8, 1000, three.mask()),
            (std::vector<std::string> { " ", " ", "_" }));
        // The mask holds no ink outside its picture.
        EXPECT_FALSE(three.mask().inked(-1, 9));
        EXPECT_FALSE(three.mask().inked(int(Sketch::width), 9));
    }

}
}
