#include "json/text.h"

#include <cstdint>

namespace orvane::json {

bool is_well_formed_utf8(std::string_view text)
{
    auto* p = reinterpret_cast<const unsigned char*>(text.data());
    auto* end = p + text.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        int length;
        std::uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
        } else {
            return false;
        }
        if (end - p < length)
            return false;
        for (int i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80)
                return false;
            code = (code << 6) | (p[i] & 0x3F);
        }
        if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF)))
            || (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
            return false;
        p += length;
    }
    return true;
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
