#pragma once

// The clean-up of recognised text that the region flows and the library's
// full-text index share, and the character counts that choose between the
// results of several recognition languages. Pure functions; any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::base {

// Kana, CJK ideographs, CJK symbols and punctuation, full- and half-width forms.
bool is_japanese_char(char32_t c);

// Each run of Unicode white space becomes one space between two
// non-Japanese characters and is removed next to a Japanese character; white
// space at either end goes.
std::string collapse_whitespace(std::string_view text);

// The engine misreads a final "です。" / "ます。" as "で魂" / "ま魂": such a line
// (trailing white space aside) gets the right ending; any other line comes
// back unchanged.
std::string repair_sentence_ending(std::string_view line);

// The letters the engine reads as digits or capitals in code and file
// names, put right where the characters round them leave no doubt: "SOUT"
// to "$OUT" where `text` assigns OUT or expands it elsewhere ("OUT=",
// "${OUT"), "$0UT" to "$OUT" (a shell variable's name cannot start with a
// digit), "-02" and "-0" to "-O2" and "-O" in a line with another option
// ("-Wall", "--out"), and an "I" among the lower-case letters of a file
// name's extension to "l" ("summary.xIsx" to "summary.xlsx"), in each line
// of `text`. Anything else comes back unchanged.
std::string repair_identifiers(std::string_view text);

// Each line (split at line feeds, a carriage return before one dropped)
// collapsed and its sentence ending repaired; lines empty afterwards
// removed; joined by line feeds, and their identifiers repaired together.
std::string clean_ocr_lines(std::string_view text);

// Kana or CJK ideographs, at least one (punctuation and full-width forms
// aside, which a misread Latin line may hold).
bool holds_kana_or_kanji(std::string_view text);
// The kana and CJK ideographs of the text, as holds_kana_or_kanji counts them.
std::size_t kana_and_kanji(std::string_view text);

// At least 15 % of the letters and digits are Japanese characters.
bool is_mostly_japanese(std::string_view text);

// The count of the most frequent of Hangul, Cyrillic, Thai, Arabic,
// Devanagari, Greek and Hebrew characters.
std::uint64_t dominant_script_count(std::string_view text);

// Some letters, at least 60 % of them Latin.
bool is_mostly_latin(std::string_view text);

// Letters and digits of any script.
std::uint64_t letter_digit_count(std::string_view text);

// The number of Unicode scalar values.
std::uint64_t code_point_count(std::string_view text);

}
