#pragma once

// Small shared time and text functions. Texts are UTF-8; "character" means a
// Unicode scalar value. An ill-formed byte sequence counts as one U+FFFD
// character. All functions are pure (but `now_ms`), never fail and may be
// called from any thread.

#include "platform/clock.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::base {

// Milliseconds since 1970-01-01T00:00:00Z by the wall clock; 0 before the epoch.
std::uint64_t now_ms();
std::uint64_t now_ms(const platform::Clock& clock);

// The first `count` characters (the whole text when it is shorter).
std::string truncate_chars(std::string_view text, std::size_t count);

// Each of \ / : * ? " < > | and each control character (U+0000..U+001F,
// U+007F..U+009F) becomes "_"; nothing else changes, nothing is dropped.
std::string sanitize_file_name_chars(std::string_view text);

// The first run of ASCII digits; empty when there is none.
std::string digits_only(std::string_view text);

// The first run of ASCII digits and colons that starts at an ASCII digit.
std::string clock_digits_only(std::string_view text);

// The leading run of ASCII hexadecimal digits; skips nothing first.
std::string hex_digits_only(std::string_view text);

// Comparison key: drops Unicode white space and " * / : < > ? \ |, and replaces
// every other character by its full lower-case mapping.
std::string strip_whitespace(std::string_view text);

// Every character other than an ASCII letter or digit becomes one "-".
std::string device_name_slug(std::string_view text);

// The longest prefix of at most `max_bytes` bytes that ends on a character
// boundary.
std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes);

// ASCII lower-casing; other bytes stay as they are (so UTF-8 is kept whole).
std::string ascii_lower(std::string_view text);
// A character of Unicode's White_Space property.
bool is_white_space(char32_t c);
// The text without Unicode white space at either end.
std::string_view trim_white_space(std::string_view text);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// The lines of a text: each ends at "\n", a "\r" before it is dropped, and
// the last may lack its end; an empty text has none. Views into `text`.
std::vector<std::string_view> split_lines(std::string_view text);

}
