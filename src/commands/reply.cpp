#include "commands/reply.h"

#include "commands/channels.h"

#include <charconv>
#include <cstdlib>
#include <fmt/format.h>

namespace orvane::commands {

std::string Reply::json() const
{
    if (status == ReplyStatus::ok)
        return text;
    return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

Reply not_available(std::string_view command)
{
    return Reply::failure(fmt::format("not available yet: {}", command));
}

Result<std::string> encode(bool value)
{
    return std::string(value ? "true" : "false");
}

Result<std::string> encode(std::uint32_t value)
{
    return std::to_string(value);
}

Result<std::string> encode(std::uint64_t value)
{
    return std::to_string(value);
}

// Texts are often large (data URLs of images), so they are escaped here in one
// pass instead of through the general writer; the writer still names a
// malformed text.
namespace {

// The length of the well-formed UTF-8 sequence that starts with the byte at
// `at` (>= 0x80), or 0 when it is malformed (overlong, surrogate, past U+10FFFF).
std::size_t utf8_sequence_length(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return at + i < text.size() ? static_cast<unsigned char>(text[at + i]) : 0u; };
    auto tail = [&](std::size_t i, unsigned low = 0x80, unsigned high = 0xbf) { return byte(i) >= low && byte(i) <= high; };
    const unsigned c = byte(0);
    if (c >= 0xc2 && c <= 0xdf)
        return tail(1) ? 2 : 0;
    if (c >= 0xe0 && c <= 0xef) {
        const unsigned low = c == 0xe0 ? 0xa0 : 0x80;
        const unsigned high = c == 0xed ? 0x9f : 0xbf;
        return tail(1, low, high) && tail(2) ? 3 : 0;
    }
    if (c >= 0xf0 && c <= 0xf4) {
        const unsigned low = c == 0xf0 ? 0x90 : 0x80;
        const unsigned high = c == 0xf4 ? 0x8f : 0xbf;
        return tail(1, low, high) && tail(2) && tail(3) ? 4 : 0;
    }
    return 0;
}

}

Result<std::string> encode(const std::string& value)
{
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    std::size_t plain_from = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(value[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8_sequence_length(value, i);
            if (length == 0)
                return encode(Json(value));
            i += length - 1;
            continue;
        }
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(value, plain_from, i - plain_from);
        plain_from = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        default:
            out += "\\u00";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xf]);
        }
    }
    out.append(value, plain_from, std::string::npos);
    out.push_back('"');
    return out;
}

Result<std::string> encode(const Json& value)
{
    try {
        return value.dump();
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

double f32_json(float value)
{
    char text[32];
    auto written = std::to_chars(text, text + sizeof text - 1, value);
    *written.ptr = '\0';
    return std::strtod(text, nullptr);
}

void PageChannel::send(std::string json_text) const
{
    if (m_sink)
        m_sink->send(m_window_label, m_id, std::move(json_text));
}

}
