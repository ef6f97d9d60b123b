#pragma once

// Text as the system handles it: UTF-8 decoding, checking, repair and
// encoding, and the text written into JSON documents and into the texts that
// quote a value (the escapes of quotation marks, backslashes and control
// characters). One writer, so an escape cannot differ between the replies of
// commands and the error texts that describe a refused value.
//
// All functions are pure, never fail and may be called from any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace orvane::json {

inline constexpr char32_t replacement_character = 0xFFFD;

struct Utf8Char {
    char32_t code_point = 0; // U+FFFD when not well-formed
    std::size_t length = 0; // bytes taken, at least 1
    bool well_formed = false;
};

// The character at the start of `text`, which must not be empty. An
// ill-formed sequence yields U+FFFD over its longest valid-looking prefix (at
// least one byte), the usual "maximal subpart" rule.
Utf8Char decode_utf8(std::string_view text);

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool is_well_formed_utf8(std::string_view text);

// The bytes with every ill-formed sequence (its maximal subpart) replaced by
// U+FFFD.
std::string to_valid_utf8(std::string_view bytes);

// Appends the UTF-8 encoding of a code point (at most U+10FFFF).
void append_utf8(std::string& out, char32_t code_point);

// The value of a hexadecimal digit of either case, or -1.
int hex_digit_value(char c);

// How special characters are written between the quotation marks.
enum class Escapes {
    // A JSON string: \" \\ \n \r \t \b \f, any other control as \u00XX; the
    // slash, DEL and non-ASCII bytes as they are.
    json,
    // A value quoted in an error text: \" \\ \n \r \t \0, any other control
    // and DEL as \u{X} (lower-case hex, no padding); the rest as it is.
    quoted_value,
};

// Appends `text` between quotation marks. The bytes are not checked: a JSON
// string needs `is_well_formed_utf8` first.
void append_quoted(std::string& out, std::string_view text, Escapes escapes);

}
