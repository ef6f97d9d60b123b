#pragma once

// Text written into JSON documents and into the texts that quote a value: the
// UTF-8 check and the escapes of quotation marks, backslashes and control
// characters. One writer, so an escape cannot differ between the replies of
// commands and the error texts that describe a refused value.
//
// All functions are pure, never fail and may be called from any thread.

#include <string>
#include <string_view>

namespace orvane::json {

// Well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF, no sequence cut short.
bool is_well_formed_utf8(std::string_view text);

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
