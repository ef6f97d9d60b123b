#pragma once

// A streaming JSON reader over UTF-8 text. It hands out one token at a time
// (strings with escapes resolved, numbers in three kinds, literals, array and
// object structure) so record decoders can check members as they go, and it
// makes every syntax error the settings file and its import report:
// "EOF while parsing a value at line 1 column 0", "trailing comma at ...",
// "recursion limit exceeded at ...".
//
// Positions are byte offsets; messages end " at line L column C", the line
// counted from 1 and the column the number of bytes between the start of that
// line and the place where reading stopped.
//
// A Reader is not thread-safe; use one per text. It never allocates for a
// string without escapes, and reuses one scratch buffer otherwise.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::json {

// A failure while reading or decoding. `placed` tells whether the text already
// ends with its position; decoders make errors without one (a repeated key, a
// wrong length) and the reader places them where the decoding stopped.
struct Error {
    std::string text;
    bool placed = false;
};

template<class T> using Result = std::expected<T, Error>;

enum class NumberKind {
    none,
    // A non-negative integer up to 18446744073709551615.
    u64,
    // A negative integer down to -9223372036854775808.
    i64,
    // A fraction, an exponent, -0, or an integer outside both ranges above.
    f64,
};

struct Number {
    NumberKind kind = NumberKind::none;
    std::uint64_t u64 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
};

// The syntax errors of the reader.
enum class Syntax {
    none,
    eof_value,
    eof_string,
    eof_list,
    eof_object,
    expected_colon,
    expected_list_comma_or_end,
    expected_object_comma_or_end,
    expected_ident,
    expected_value,
    invalid_escape,
    invalid_number,
    number_out_of_range,
    invalid_unicode,
    control_character,
    key_must_be_string,
    lone_leading_surrogate,
    trailing_comma,
    trailing_characters,
    unexpected_end_of_hex_escape,
    recursion_limit,
};

std::string_view syntax_text(Syntax syntax);

class Reader {
public:
    static constexpr int default_depth = 128;

    explicit Reader(std::string_view text, int depth = default_depth)
        : m_text(text)
        , m_depth(depth)
    {
    }

    std::size_t offset() const { return m_index; }
    bool at_end() const { return m_index >= m_text.size(); }

    // Skips space, tab, line feed and carriage return; returns the next byte
    // without taking it, or -1 at the end of the text.
    int peek_after_whitespace();
    // Takes the byte that the last peek returned.
    void advance() { ++m_index; }

    // Errors placed at the current offset, or just after the next byte (the
    // one a peek returned; capped at the end of the text).
    Error error(Syntax syntax) const;
    Error peek_error(Syntax syntax) const;
    // Gives an unplaced error the current position; a placed one is returned
    // as it is.
    Error place(Error error) const;
    std::string position_suffix(std::size_t offset) const;

    // Nesting: enter() takes one level before an array or object is opened
    // (at the peeked bracket) and fails with "recursion limit exceeded" when
    // none is left; leave() gives it back.
    Result<void> enter();
    void leave() { ++m_depth; }

    // Reads a string whose opening quote has been taken, up to and including
    // its closing quote. The view points into the text or into the scratch
    // buffer and stays valid until the next read.
    Result<std::string_view> read_string_body();
    // Reads a number whose first byte (a digit or '-') is next.
    Result<Number> read_number();
    // Takes the rest of a literal whose first byte has been taken.
    Result<void> read_ident(std::string_view rest);

    // Reads the value at the next byte far enough to name its kind and returns
    // "invalid type: <kind>, expected <expected>", placed just after a scalar
    // and just before an array or object. A byte that starts no value gives
    // "expected value" instead; a malformed scalar its syntax error.
    Error invalid_type_here(std::string_view expected);

    // Array structure, once the opening bracket has been taken: true when an
    // element follows (its first byte is next), false at the closing bracket
    // (not taken). `first` is true for the first call of an array.
    Result<bool> next_element(bool& first);
    // Object structure, once the opening brace has been taken: true when a
    // member follows, with its key read (the view as for read_string_body);
    // false at the closing brace (not taken). The colon is then read with
    // read_colon().
    Result<bool> next_member(bool& first, std::string_view& key);
    Result<void> read_colon();
    // Closing checks after the elements or members were read: take the
    // bracket or brace, or fail with "trailing comma", "trailing characters"
    // or the end-of-text error.
    Result<void> end_array();
    Result<void> end_object();
    // Only white space may follow: else "trailing characters".
    Result<void> end_of_text();

    // Walks an array's elements or an object's members, once the opening
    // bracket or brace has been taken, up to (not including) the closing one.
    // on_element() reads one element; on_member(key) reads the colon and the
    // value of the member whose key was just read (the view as for
    // read_string_body). The first error ends the walk.
    template<class OnElement> Result<void> for_each_element(OnElement&& on_element)
    {
        for (bool first = true;;) {
            auto more = next_element(first);
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                return {};
            if (Result<void> read = on_element(); !read)
                return read;
        }
    }
    template<class OnMember> Result<void> for_each_member(OnMember&& on_member)
    {
        std::string_view key;
        for (bool first = true;;) {
            auto more = next_member(first, key);
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (!*more)
                return {};
            if (Result<void> read = on_member(key); !read)
                return read;
        }
    }

    // Checks one well-formed value of any kind and drops it. Nested arrays
    // and objects count against the nesting limit, without recursion.
    Result<void> skip_value();

private:
    Result<void> parse_escape(std::string& out);
    Result<void> parse_unicode_escape(std::string& out);
    Result<std::uint16_t> read_hex4();
    Result<double> read_float(std::size_t start);

    std::string_view m_text;
    std::size_t m_index = 0;
    int m_depth;
    std::string m_scratch;
    std::string m_frames;
};

}
