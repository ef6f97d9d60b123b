#pragma once

// Underscores the recognition engine leaves out. Its models read an
// underscore between two pieces of a name as a space ("invoice_1187.pdf" as
// "invoice 1187.pdf") or not at all, yet the stroke is there in the gap
// between the two words it gives: ink low in the line and nowhere else,
// which no space has. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <vector>

namespace orvane::platform {

// A picture's ink as one bit a pixel (a level under 170 of a grey picture,
// of the first channel of a picture of several: an underscore one pixel
// thick and blurred, enlarged twice, comes out little darker than mid-grey),
// small enough to be kept while the engine reads the picture itself.
// Its faint ink (under 200) holds the underscore of small Japanese text,
// drawn a pixel thick between glyphs of heavier strokes.
class InkMask {
public:
    enum class Ink { full, faint };
    InkMask(const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, int channels);
    // False outside the picture.
    bool inked(int x, int y, Ink ink = Ink::full) const;

private:
    std::uint32_t m_width = 0, m_height = 0;
    std::vector<bool> m_bits, m_faint_bits;
};

// A word the engine read, the columns it spans, [left, right), and the row
// under its box.
struct SpacedWord {
    std::string text;
    int left = 0, right = 0, bottom = 0;
};

// What stands between each word of a line and the next: " " where the gap
// is blank or holds more than a level stroke under the line's baseline (the
// highest bottom of its words of two characters or more); otherwise the
// underscores the stroke is wide for (one a character's width), with a
// space on the side where the gap is as wide as a space beside the stroke. A word of
// underscores, or one that begins or ends with one, joins its neighbour
// where no blank as wide as a space stands between them. The line's ink
// spans rows [top, bottom); the stroke may sit up to a quarter of the line
// below it, but above `limit` (the next line's top). Beside kana and
// kanji (their strokes stand apart, some low and level, and the engine's
// boxes of them may take in an underscore or overlap the next word's), and
// between words whose boxes overlap, only a stroke with nothing above it,
// between the two words' middles, is an underscore, with no space beside
// it; between two characters of other scripts than Latin anything else is a
// space. A dot after kana or kanji joins the Latin word after it
// ("議事録.docx"). A letter in a gap that reaches into the next word's box
// is that word's first, whose box began late. One fewer than the words;
// none for a line of one word.
std::vector<std::string> word_gaps(
    const std::vector<SpacedWord>& words, int top, int bottom, int limit, const InkMask& ink);

// The median width of a character of the longer words given (of three
// characters or more; of any when there are none), 0 for none: a block's
// words give a surer measure than the few of one line.
double character_width(const std::vector<SpacedWord>& words);

// Each word of a line with the characters the engine read too few of where
// the glyphs of a run touch: each run of underscores as long as the level
// stroke under the line's baseline that it stands on (one a character's
// width, `width`), when the word has one such stroke for each run, and a
// word of "=" alone as many as the characters it spans ("==" read as
// "="). A mend that would make the word longer than the characters its
// box spans, and one more, is an underline beneath the word, and leaves it
// as read; runs are only ever lengthened. The line's ink spans rows [top,
// bottom), above `limit` (the next line's top).
std::vector<std::string> full_runs(
    const std::vector<SpacedWord>& words, double width, int top, int bottom, int limit, const InkMask& ink);

// The words of a line and the next that are one name the engine parted
// at a mark within it ("config." and "yaml", "README" and ".md",
// "reports_" and "2024"): the two meet at a ".", "-", "_" or "/" beside a
// letter or digit, and the blank between their ink is no wider than the
// widest between two glyphs within them (a pixel or two aside) and under
// half the line's spaces (the middle of the blanks between its Latin words
// that meet at no such mark; half a character, `width`, when there are
// none), so "end. Next" stays apart even where a font's space is narrow.
// The line's ink spans rows [top, bottom). One fewer than the words.
std::vector<bool> parted_names(
    const std::vector<SpacedWord>& words, double width, int top, int bottom, const InkMask& ink);

// `before` ends with a name's mark (".", "-", "_", "/") and `after` begins
// with a letter or digit, or the other way round.
bool meet_at_name_mark(const std::string& before, const std::string& after);

}
