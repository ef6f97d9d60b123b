#include "json/text.h"

#include <cstdint>

namespace orvane::json {

Utf8Char decode_utf8(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    if (lead < 0x80)
        return { lead, 1, true };
    std::size_t length = 0;
    char32_t value = 0;
    // The second byte's range also rules out overlong forms, surrogates and
    // code points above U+10FFFF.
    unsigned char second_low = 0x80, second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        return { replacement_character, 1, false };
    }
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char low = i == 1 ? second_low : 0x80;
        unsigned char high = i == 1 ? second_high : 0xBF;
        if (i >= text.size() || byte(i) < low || byte(i) > high)
            return { replacement_character, i, false };
        value = (value << 6) | (byte(i) & 0x3F);
    }
    return { value, length, true };
}

bool is_well_formed_utf8(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII runs are the common case of large payloads.
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        auto decoded = decode_utf8(text.substr(i));
        if (!decoded.well_formed)
            return false;
        i += decoded.length;
    }
    return true;
}

std::string to_valid_utf8(std::string_view bytes)
{
    static constexpr std::string_view replacement = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        auto decoded = decode_utf8(bytes);
        out.append(decoded.well_formed ? bytes.substr(0, decoded.length) : replacement);
        bytes.remove_prefix(decoded.length);
    }
    return out;
}

void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

int hex_digit_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace {

    // The escape of one byte, or an empty view when it is written as it is.
    // `buffer` holds the escapes that are built.
    std::string_view escape_of(unsigned char c, Escapes escapes, char (&buffer)[8])
    {
        static constexpr char hex[] = "0123456789abcdef";
        switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\n':
            return "\\n";
        case '\r':
            return "\\r";
        case '\t':
            return "\\t";
        default:
            break;
        }
        if (escapes == Escapes::json) {
            if (c == '\b')
                return "\\b";
            if (c == '\f')
                return "\\f";
            if (c >= 0x20)
                return {};
            buffer[0] = '\\';
            buffer[1] = 'u';
            buffer[2] = '0';
            buffer[3] = '0';
            buffer[4] = hex[c >> 4];
            buffer[5] = hex[c & 0xf];
            return { buffer, 6 };
        }
        if (c == '\0')
            return "\\0";
        if (c >= 0x20 && c != 0x7f)
            return {};
        std::size_t n = 0;
        buffer[n++] = '\\';
        buffer[n++] = 'u';
        buffer[n++] = '{';
        if (c >= 0x10)
            buffer[n++] = hex[c >> 4];
        buffer[n++] = hex[c & 0xf];
        buffer[n++] = '}';
        return { buffer, n };
    }

}

void append_quoted(std::string& out, std::string_view text, Escapes escapes)
{
    out.reserve(out.size() + text.size() + 2);
    out.push_back('"');
    // Plain runs are copied whole: texts are often large (data URLs of images).
    char buffer[8];
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto const c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != 0x7f && c != '"' && c != '\\')
            continue;
        auto const escape = escape_of(c, escapes, buffer);
        if (escape.empty())
            continue;
        out.append(text, plain_from, i - plain_from);
        out.append(escape);
        plain_from = i + 1;
    }
    out.append(text, plain_from, std::string_view::npos);
    out.push_back('"');
}

}
