#pragma once

// Small readers for hand-written record decoders: the next value's first
// byte, and a string value, each failing with the reader's exact texts (end
// of input where a value belongs; a value of another type).

#include "json/reader.h"

#include <string>

namespace orvane::json {

// The first byte of the next value after any whitespace; fails at the end of
// the input. Consumes nothing.
Result<int> next_value_byte(Reader& reader);

// The next value, which must be a string.
Result<std::string> read_string_value(Reader& reader);

}
