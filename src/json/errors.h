#pragma once

// The texts of record and argument decoding failures. Every decoder of the
// system (settings, hotkeys, command arguments) builds its messages here, so a
// value is described the same way wherever it is refused.
//
// A "kind text" names the value that was found ("null", "boolean `true`",
// "integer `-5`", "floating point `30.0`", "string \"a\"", "sequence", "map");
// an "expected text" names what the decoder wanted ("a string", "u32",
// "struct AppSettings", "an array of length 4", ...).
//
// All functions are pure, never fail and may be called from any thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orvane::json {

// Kind texts.
inline constexpr std::string_view kind_null = "null";
inline constexpr std::string_view kind_sequence = "sequence";
inline constexpr std::string_view kind_map = "map";
std::string kind_bool(bool value);
std::string kind_integer(std::uint64_t value);
std::string kind_integer(std::int64_t value);
std::string kind_float(double value);
std::string kind_string(std::string_view value);

// The shortest decimal digits that read back as `value`: plain notation with
// at least one digit after the point for magnitudes from 1e-5 up to but not
// including 1e16 ("30.0", "-0.0", "0.00001"), else scientific notation with a
// signed exponent ("1e+16", "1.8446744073709552e+19", "1e-6"). Non-finite
// values give "NaN", "inf" or "-inf".
std::string format_float(double value);

// Messages. None carries a position; the text reader appends one.
std::string invalid_type(std::string_view kind, std::string_view expected);
std::string invalid_value(std::string_view kind, std::string_view expected);
std::string invalid_length(std::size_t length, std::string_view expected);
std::string duplicate_field(std::string_view key);
std::string missing_field(std::string_view key);

// Expected texts shared by several decoders.
namespace expected {
    inline constexpr std::string_view string = "a string";
    inline constexpr std::string_view boolean = "a boolean";
    inline constexpr std::string_view path = "path string";
    inline constexpr std::string_view sequence = "a sequence";
    inline constexpr std::string_view map = "a map";
    inline constexpr std::string_view fewer_elements = "fewer elements in array";
    inline constexpr std::string_view u8 = "u8";
    inline constexpr std::string_view u16 = "u16";
    inline constexpr std::string_view u32 = "u32";
    inline constexpr std::string_view u64 = "u64";
    inline constexpr std::string_view i32 = "i32";
    inline constexpr std::string_view i64 = "i64";
    inline constexpr std::string_view f64 = "f64";
}

}
