#include "json/reader.h"

#include "json/errors.h"
#include "json/text.h"

#include <array>
#include <charconv>

namespace orvane::json {

namespace {

    constexpr std::array<std::string_view, 21> syntax_texts = {
        "",
        "EOF while parsing a value",
        "EOF while parsing a string",
        "EOF while parsing a list",
        "EOF while parsing an object",
        "expected `:`",
        "expected `,` or `]`",
        "expected `,` or `}`",
        "expected ident",
        "expected value",
        "invalid escape",
        "invalid number",
        "number out of range",
        "invalid unicode code point",
        "control character (\\u0000-\\u001F) found while parsing a string",
        "key must be a string",
        "lone leading surrogate in hex escape",
        "trailing comma",
        "trailing characters",
        "unexpected end of hex escape",
        "recursion limit exceeded",
    };
    static_assert(syntax_texts.size() == static_cast<std::size_t>(Syntax::recursion_limit) + 1);

    bool is_digit(int c)
    {
        return c >= '0' && c <= '9';
    }

}

std::string_view syntax_text(Syntax syntax)
{
    return syntax_texts[static_cast<std::size_t>(syntax)];
}

int Reader::peek_after_whitespace()
{
    while (m_index < m_text.size()) {
        char c = m_text[m_index];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r')
            return static_cast<unsigned char>(c);
        ++m_index;
    }
    return -1;
}

std::string Reader::position_suffix(std::size_t offset) const
{
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (m_text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return " at line " + std::to_string(line) + " column " + std::to_string(offset - line_start);
}

Error Reader::error(Syntax syntax) const
{
    return Error { std::string(syntax_text(syntax)) + position_suffix(std::min(m_index, m_text.size())),
        true };
}

Error Reader::peek_error(Syntax syntax) const
{
    return Error { std::string(syntax_text(syntax)) + position_suffix(std::min(m_index + 1, m_text.size())),
        true };
}

Error Reader::place(Error error) const
{
    if (!error.placed) {
        error.text += position_suffix(std::min(m_index, m_text.size()));
        error.placed = true;
    }
    return error;
}

Result<void> Reader::enter()
{
    if (--m_depth == 0)
        return std::unexpected(peek_error(Syntax::recursion_limit));
    return {};
}

Result<std::string_view> Reader::read_string_body()
{
    std::size_t start = m_index;
    bool escaped = false;
    bool high = false;
    for (;;) {
        while (m_index < m_text.size()) {
            auto c = static_cast<unsigned char>(m_text[m_index]);
            if (c == '"' || c == '\\' || c < 0x20)
                break;
            high |= c >= 0x80;
            ++m_index;
        }
        if (m_index == m_text.size())
            return std::unexpected(error(Syntax::eof_string));
        char c = m_text[m_index];
        if (c == '"') {
            std::string_view body = m_text.substr(start, m_index - start);
            if (escaped) {
                m_scratch.append(body);
                body = m_scratch;
            }
            ++m_index;
            if (high && !is_well_formed_utf8(body))
                return std::unexpected(error(Syntax::invalid_unicode));
            return body;
        }
        if (c == '\\') {
            if (!escaped) {
                m_scratch.clear();
                escaped = true;
            }
            m_scratch.append(m_text.substr(start, m_index - start));
            ++m_index;
            if (auto result = parse_escape(m_scratch); !result)
                return std::unexpected(std::move(result.error()));
            start = m_index;
            continue;
        }
        ++m_index;
        return std::unexpected(error(Syntax::control_character));
    }
}

Result<void> Reader::parse_escape(std::string& out)
{
    if (at_end())
        return std::unexpected(error(Syntax::eof_string));
    char c = m_text[m_index++];
    switch (c) {
    case '"':
    case '\\':
    case '/':
        out += c;
        return {};
    case 'b':
        out += '\b';
        return {};
    case 'f':
        out += '\f';
        return {};
    case 'n':
        out += '\n';
        return {};
    case 'r':
        out += '\r';
        return {};
    case 't':
        out += '\t';
        return {};
    case 'u':
        return parse_unicode_escape(out);
    default:
        return std::unexpected(error(Syntax::invalid_escape));
    }
}

Result<std::uint16_t> Reader::read_hex4()
{
    if (m_text.size() - m_index < 4) {
        m_index = m_text.size();
        return std::unexpected(error(Syntax::eof_string));
    }
    int value = 0;
    for (int i = 0; i < 4; ++i) {
        int digit = hex_digit_value(m_text[m_index + i]);
        if (digit < 0) {
            m_index += 4;
            return std::unexpected(error(Syntax::invalid_escape));
        }
        value = value * 16 + digit;
    }
    m_index += 4;
    return static_cast<std::uint16_t>(value);
}

Result<void> Reader::parse_unicode_escape(std::string& out)
{
    auto first = read_hex4();
    if (!first)
        return std::unexpected(std::move(first.error()));
    std::uint32_t code = *first;
    if (code >= 0xDC00 && code <= 0xDFFF)
        return std::unexpected(error(Syntax::lone_leading_surrogate));
    if (code < 0xD800 || code > 0xDBFF) {
        append_utf8(out, code);
        return {};
    }
    // A leading surrogate must be followed by a "\u" escape of a trailing one.
    for (char expected : { '\\', 'u' }) {
        if (at_end())
            return std::unexpected(error(Syntax::eof_string));
        if (m_text[m_index++] != expected)
            return std::unexpected(error(Syntax::unexpected_end_of_hex_escape));
    }
    auto second = read_hex4();
    if (!second)
        return std::unexpected(std::move(second.error()));
    if (*second < 0xDC00 || *second > 0xDFFF)
        return std::unexpected(error(Syntax::lone_leading_surrogate));
    append_utf8(out, (((code - 0xD800) << 10) | (*second - 0xDC00u)) + 0x10000);
    return {};
}

Result<void> Reader::read_ident(std::string_view rest)
{
    for (char expected : rest) {
        if (at_end())
            return std::unexpected(error(Syntax::eof_value));
        if (m_text[m_index++] != expected)
            return std::unexpected(error(Syntax::expected_ident));
    }
    return {};
}

Result<Number> Reader::read_number()
{
    std::size_t start = m_index;
    bool negative = m_text[m_index] == '-';
    if (negative)
        ++m_index;
    if (at_end())
        return std::unexpected(error(Syntax::eof_value));
    char first = m_text[m_index++];
    std::uint64_t significand = 0;
    bool overflow = false;
    if (first == '0') {
        if (!at_end() && is_digit(m_text[m_index]))
            return std::unexpected(peek_error(Syntax::invalid_number));
    } else if (first >= '1' && first <= '9') {
        significand = static_cast<std::uint64_t>(first - '0');
        while (!at_end() && is_digit(m_text[m_index])) {
            auto digit = static_cast<std::uint64_t>(m_text[m_index] - '0');
            if (!overflow
                && (significand > UINT64_MAX / 10
                    || (significand == UINT64_MAX / 10 && digit > UINT64_MAX % 10)))
                overflow = true;
            significand = significand * 10 + digit;
            ++m_index;
        }
    } else {
        return std::unexpected(error(Syntax::invalid_number));
    }

    bool fraction = !at_end() && m_text[m_index] == '.';
    bool exponent = false;
    if (fraction) {
        ++m_index;
        std::size_t digits = m_index;
        while (!at_end() && is_digit(m_text[m_index]))
            ++m_index;
        if (m_index == digits)
            return std::unexpected(peek_error(at_end() ? Syntax::eof_value : Syntax::invalid_number));
    }
    if (!at_end() && (m_text[m_index] == 'e' || m_text[m_index] == 'E')) {
        exponent = true;
        ++m_index;
        if (!at_end() && (m_text[m_index] == '+' || m_text[m_index] == '-'))
            ++m_index;
        if (at_end())
            return std::unexpected(error(Syntax::eof_value));
        if (!is_digit(m_text[m_index++]))
            return std::unexpected(error(Syntax::invalid_number));
        while (!at_end() && is_digit(m_text[m_index]))
            ++m_index;
    }

    Number number;
    if (!fraction && !exponent && !overflow) {
        if (!negative) {
            number.kind = NumberKind::u64;
            number.u64 = significand;
            return number;
        }
        if (significand != 0 && significand <= static_cast<std::uint64_t>(INT64_MAX) + 1) {
            number.kind = NumberKind::i64;
            number.i64 = static_cast<std::int64_t>(0 - significand);
            return number;
        }
    }
    auto value = read_float(start);
    if (!value)
        return std::unexpected(std::move(value.error()));
    number.kind = NumberKind::f64;
    number.f64 = *value;
    return number;
}

Result<double> Reader::read_float(std::size_t start)
{
    const char* begin = m_text.data() + start;
    const char* end = m_text.data() + m_index;
    double value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value);
    if (ec == std::errc {})
        return value;
    // Out of range: too large is an error, too small reads as zero. The
    // decimal magnitude tells the two apart: the count of integer digits
    // after leading zeros (or minus the zeros after the point) plus the
    // exponent.
    const char* p = begin + (*begin == '-');
    long magnitude = 0;
    while (p < end && *p == '0')
        ++p;
    while (p < end && is_digit(*p)) {
        ++magnitude;
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        if (magnitude == 0) {
            while (p < end && *p == '0') {
                --magnitude;
                ++p;
            }
        }
        while (p < end && is_digit(*p))
            ++p;
    }
    if (p < end && (*p == 'e' || *p == 'E')) {
        ++p;
        bool negative_exponent = *p == '-';
        if (*p == '+' || *p == '-')
            ++p;
        long exponent = 0;
        while (p < end) {
            exponent = std::min(exponent * 10 + (*p - '0'), 1'000'000L);
            ++p;
        }
        magnitude += negative_exponent ? -exponent : exponent;
    }
    if (magnitude > 0)
        return std::unexpected(error(Syntax::number_out_of_range));
    return *begin == '-' ? -0.0 : 0.0;
}

Error Reader::invalid_type_here(std::string_view expected)
{
    std::string kind;
    int c = at_end() ? -1 : static_cast<unsigned char>(m_text[m_index]);
    switch (c) {
    case 'n':
    case 't':
    case 'f': {
        ++m_index;
        std::string_view rest = c == 'n' ? "ull" : c == 't' ? "rue" : "alse";
        if (auto result = read_ident(rest); !result)
            return std::move(result.error());
        kind = c == 'n' ? std::string(kind_null) : kind_bool(c == 't');
        break;
    }
    case '"': {
        ++m_index;
        auto text = read_string_body();
        if (!text)
            return std::move(text.error());
        kind = kind_string(*text);
        break;
    }
    case '[':
        kind = kind_sequence;
        break;
    case '{':
        kind = kind_map;
        break;
    default: {
        if (c != '-' && !is_digit(c))
            return peek_error(Syntax::expected_value);
        auto number = read_number();
        if (!number)
            return std::move(number.error());
        kind = number->kind == NumberKind::u64 ? kind_integer(number->u64)
            : number->kind == NumberKind::i64  ? kind_integer(number->i64)
                                               : kind_float(number->f64);
    }
    }
    return place(Error { invalid_type(kind, expected) });
}

Result<bool> Reader::next_element(bool& first)
{
    int c = peek_after_whitespace();
    if (c < 0)
        return std::unexpected(peek_error(Syntax::eof_list));
    if (c == ']')
        return false;
    if (first) {
        first = false;
        return true;
    }
    if (c != ',')
        return std::unexpected(peek_error(Syntax::expected_list_comma_or_end));
    advance();
    c = peek_after_whitespace();
    if (c == ']')
        return std::unexpected(peek_error(Syntax::trailing_comma));
    if (c < 0)
        return std::unexpected(peek_error(Syntax::eof_value));
    return true;
}

Result<bool> Reader::next_member(bool& first, std::string_view& key)
{
    int c = peek_after_whitespace();
    if (c == '}')
        return false;
    if (c < 0)
        return std::unexpected(peek_error(Syntax::eof_object));
    if (first) {
        first = false;
    } else if (c == ',') {
        advance();
        c = peek_after_whitespace();
    } else {
        return std::unexpected(peek_error(Syntax::expected_object_comma_or_end));
    }
    if (c == '}')
        return std::unexpected(peek_error(Syntax::trailing_comma));
    if (c < 0)
        return std::unexpected(peek_error(Syntax::eof_value));
    if (c != '"')
        return std::unexpected(peek_error(Syntax::key_must_be_string));
    advance();
    auto text = read_string_body();
    if (!text)
        return std::unexpected(std::move(text.error()));
    key = *text;
    return true;
}

Result<void> Reader::read_colon()
{
    int c = peek_after_whitespace();
    if (c == ':') {
        advance();
        return {};
    }
    return std::unexpected(peek_error(c < 0 ? Syntax::eof_object : Syntax::expected_colon));
}

Result<void> Reader::end_array()
{
    int c = peek_after_whitespace();
    if (c == ']') {
        advance();
        return {};
    }
    if (c == ',') {
        advance();
        bool closes = peek_after_whitespace() == ']';
        return std::unexpected(peek_error(closes ? Syntax::trailing_comma : Syntax::trailing_characters));
    }
    return std::unexpected(peek_error(c < 0 ? Syntax::eof_list : Syntax::trailing_characters));
}

Result<void> Reader::end_object()
{
    int c = peek_after_whitespace();
    if (c == '}') {
        advance();
        return {};
    }
    if (c == ',')
        return std::unexpected(peek_error(Syntax::trailing_comma));
    return std::unexpected(peek_error(c < 0 ? Syntax::eof_object : Syntax::trailing_characters));
}

Result<void> Reader::end_of_text()
{
    if (peek_after_whitespace() >= 0)
        return std::unexpected(peek_error(Syntax::trailing_characters));
    return {};
}

Result<void> Reader::skip_value()
{
    // Open arrays and objects are remembered one byte each, so any depth the
    // limit allows costs no stack.
    m_frames.clear();
    std::string_view key;
    for (;;) {
        int c = peek_after_whitespace();
        if (c < 0)
            return std::unexpected(peek_error(Syntax::eof_value));
        bool opened = false;
        switch (c) {
        case 'n':
        case 't':
        case 'f': {
            advance();
            auto result = read_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
            if (!result)
                return result;
            break;
        }
        case '"': {
            advance();
            auto result = read_string_body();
            if (!result)
                return std::unexpected(std::move(result.error()));
            break;
        }
        case '[':
        case '{': {
            if (auto result = enter(); !result)
                return result;
            advance();
            m_frames += static_cast<char>(c);
            opened = true;
            break;
        }
        default: {
            if (c != '-' && !is_digit(c))
                return std::unexpected(peek_error(Syntax::expected_value));
            auto result = read_number();
            if (!result)
                return std::unexpected(std::move(result.error()));
        }
        }

        // Find where the next value starts, closing every container that ends.
        bool first = opened;
        while (!m_frames.empty()) {
            bool is_array = m_frames.back() == '[';
            auto more = is_array ? next_element(first) : next_member(first, key);
            if (!more)
                return std::unexpected(std::move(more.error()));
            if (*more) {
                if (!is_array) {
                    if (auto colon = read_colon(); !colon)
                        return colon;
                }
                break;
            }
            advance();
            leave();
            m_frames.pop_back();
            first = false;
        }
        if (m_frames.empty())
            return {};
    }
}

}
