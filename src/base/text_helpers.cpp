#include "base/text_helpers.h"

#include "json/text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>

namespace orvane::base {

namespace {

    using json::append_utf8;
    using json::replacement_character;

    // Calls `visit(code_point, bytes)` for each character; `bytes` is the original
    // encoding, or the encoding of U+FFFD for an ill-formed sequence.
    template<typename Visit> void for_each_char(std::string_view text, Visit visit)
    {
        static constexpr std::string_view replacement = "\xEF\xBF\xBD";
        while (!text.empty()) {
            auto decoded = json::decode_utf8(text);
            visit(decoded.code_point, decoded.well_formed ? text.substr(0, decoded.length) : replacement);
            text.remove_prefix(decoded.length);
        }
    }

    bool is_ascii_digit(char c)
    {
        return c >= '0' && c <= '9';
    }

    bool is_ascii_hex_digit(char c)
    {
        return is_ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    bool is_ascii_alphanumeric(char32_t c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    }

    // ASCII characters never occur inside a multi-byte sequence, so ASCII runs can
    // be cut out byte by byte.
    template<typename Accept> std::string first_ascii_run(std::string_view text, Accept accept)
    {
        std::size_t start = 0;
        while (start < text.size() && !is_ascii_digit(text[start]))
            ++start;
        std::size_t end = start;
        while (end < text.size() && accept(text[end]))
            ++end;
        return std::string(text.substr(start, end - start));
    }

    // The full (not the simple, one-to-one) lower-case mapping of one character,
    // without context, in the root locale: U+0130 gives "i" + U+0307, and a
    // Turkish default locale changes nothing.
    void append_lower(std::string& out, char32_t c)
    {
        UChar source[2];
        int32_t source_length = 0;
        U16_APPEND_UNSAFE(source, source_length, static_cast<UChar32>(c));
        UChar lowered[8];
        UErrorCode status = U_ZERO_ERROR;
        int32_t length = u_strToLower(lowered, 8, source, source_length, "", &status);
        if (U_FAILURE(status)) {
            append_utf8(out, c);
            return;
        }
        for (int32_t i = 0; i < length;) {
            UChar32 lower;
            U16_NEXT_UNSAFE(lowered, i, lower);
            append_utf8(out, static_cast<char32_t>(lower));
        }
    }

}

std::uint64_t now_ms(const platform::Clock& clock)
{
    auto since_epoch = clock.wall_now().time_since_epoch();
    if (since_epoch.count() < 0)
        return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
}

std::uint64_t now_ms()
{
    return now_ms(platform::system_clock());
}

std::string truncate_chars(std::string_view text, std::size_t count)
{
    std::string out;
    for_each_char(text, [&](char32_t, std::string_view bytes) {
        if (count == 0)
            return;
        out += bytes;
        --count;
    });
    return out;
}

std::string sanitize_file_name_chars(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](char32_t c, std::string_view bytes) {
        bool forbidden = std::u32string_view(U"\\/:*?\"<>|").find(c) != std::u32string_view::npos;
        bool control = c <= 0x1F || (c >= 0x7F && c <= 0x9F);
        if (forbidden || control)
            out += '_';
        else
            out += bytes;
    });
    return out;
}

std::string digits_only(std::string_view text)
{
    return first_ascii_run(text, is_ascii_digit);
}

std::string clock_digits_only(std::string_view text)
{
    return first_ascii_run(text, [](char c) { return is_ascii_digit(c) || c == ':'; });
}

std::string hex_digits_only(std::string_view text)
{
    std::size_t end = 0;
    while (end < text.size() && is_ascii_hex_digit(text[end]))
        ++end;
    return std::string(text.substr(0, end));
}

std::string ascii_lower(std::string_view text)
{
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

bool is_white_space(char32_t c)
{
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

std::string strip_whitespace(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for_each_char(text, [&](char32_t c, std::string_view) {
        if (is_white_space(c) || std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos)
            return;
        append_lower(out, c);
    });
    return out;
}

std::string device_name_slug(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for_each_char(text,
        [&](char32_t c, std::string_view) { out += is_ascii_alphanumeric(c) ? static_cast<char>(c) : '-'; });
    return out;
}

std::string_view truncate_bytes(std::string_view text, std::size_t max_bytes)
{
    if (text.size() <= max_bytes)
        return text;
    std::size_t cut = max_bytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    return text.substr(0, cut);
}

std::string_view trim_white_space(std::string_view text)
{
    // Leading characters are decoded forwards; trailing ones by stepping back
    // to the lead byte of the last character.
    while (!text.empty()) {
        auto decoded = json::decode_utf8(text);
        if (!decoded.well_formed || !is_white_space(decoded.code_point))
            break;
        text.remove_prefix(decoded.length);
    }
    while (!text.empty()) {
        std::size_t start = text.size() - 1;
        while (
            start > 0 && text.size() - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        auto decoded = json::decode_utf8(text.substr(start));
        if (!decoded.well_formed || decoded.length != text.size() - start
            || !is_white_space(decoded.code_point))
            break;
        text.remove_suffix(decoded.length);
    }
    return text;
}

bool is_valid_utf8(std::string_view text)
{
    return json::is_well_formed_utf8(text);
}

std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

}
