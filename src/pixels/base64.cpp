#include "pixels/base64.h"

#include <algorithm>
#include <array>
#include <fmt/format.h>

namespace orvane::pixels {

namespace {

    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

    constexpr std::array<std::int8_t, 256> symbol_values = [] {
        std::array<std::int8_t, 256> values {};
        values.fill(-1);
        for (std::size_t i = 0; i < alphabet.size(); ++i)
            values[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
        return values;
    }();

    std::string_view as_text(std::span<const std::uint8_t> bytes)
    {
        return { reinterpret_cast<const char*>(bytes.data()), bytes.size() };
    }

}

namespace {

    // Appends the base64 of `bytes` to `out`, written in place: a capture's
    // data URL is most of a megabyte.
    void append_base64(std::string& out, std::string_view bytes)
    {
        const std::size_t start = out.size();
        out.resize(start + (bytes.size() + 2) / 3 * 4);
        char* o = out.data() + start;
        const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
        const std::size_t whole = bytes.size() / 3 * 3;
        for (std::size_t i = 0; i < whole; i += 3, o += 4) {
            const std::uint32_t group = std::uint32_t { in[i] } << 16 | std::uint32_t { in[i + 1] } << 8 | in[i + 2];
            o[0] = alphabet[group >> 18];
            o[1] = alphabet[group >> 12 & 63];
            o[2] = alphabet[group >> 6 & 63];
            o[3] = alphabet[group & 63];
        }
        if (const std::size_t left = bytes.size() - whole; left > 0) {
            const std::uint32_t group = std::uint32_t { in[whole] } << 16 | (left == 2 ? std::uint32_t { in[whole + 1] } << 8 : 0);
            o[0] = alphabet[group >> 18];
            o[1] = alphabet[group >> 12 & 63];
            o[2] = left == 2 ? alphabet[group >> 6 & 63] : '=';
            o[3] = '=';
        }
    }

}

std::string encode_base64(std::string_view bytes)
{
    std::string out;
    append_base64(out, bytes);
    return out;
}

std::string encode_base64(std::span<const std::uint8_t> bytes) { return encode_base64(as_text(bytes)); }

std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text)
{
    std::vector<std::uint8_t> out;
    if (text.empty())
        return out;
    if (text.size() % 4 != 0)
        return std::unexpected(std::string("Invalid input length"));
    std::size_t padding = 0;
    if (text.back() == '=')
        padding = text[text.size() - 2] == '=' ? 2 : 1;
    std::size_t data_end = text.size() - padding;
    for (std::size_t i = 0; i < data_end; ++i) {
        auto byte = static_cast<unsigned char>(text[i]);
        if (symbol_values[byte] < 0) {
            if (byte == '=')
                return std::unexpected(std::string("Invalid padding"));
            return std::unexpected(fmt::format("Invalid symbol {}, offset {}.", byte, i));
        }
    }
    // The groups before the last, each of four symbols checked above, are
    // written in place; the last goes through the checks of its padding.
    const std::size_t last_group = text.size() - 4;
    out.resize(last_group / 4 * 3);
    std::uint8_t* o = out.data();
    for (std::size_t i = 0; i < last_group; i += 4, o += 3) {
        auto value = [&](std::size_t k) { return static_cast<std::uint32_t>(symbol_values[static_cast<unsigned char>(text[i + k])]); };
        const std::uint32_t group = value(0) << 18 | value(1) << 12 | value(2) << 6 | value(3);
        o[0] = static_cast<std::uint8_t>(group >> 16);
        o[1] = static_cast<std::uint8_t>(group >> 8);
        o[2] = static_cast<std::uint8_t>(group);
    }
    for (std::size_t i = last_group; i < text.size(); i += 4) {
        std::uint32_t group = 0;
        std::size_t symbols = std::min<std::size_t>(4, data_end - std::min(data_end, i));
        for (std::size_t k = 0; k < 4; ++k)
            group = group << 6
                | (k < symbols ? static_cast<std::uint32_t>(symbol_values[static_cast<unsigned char>(text[i + k])]) : 0);
        std::size_t bytes = symbols == 4 ? 3 : symbols - 1;
        if (symbols < 4) {
            // The bits below the last whole byte must be zero, or two texts
            // would decode to the same bytes.
            std::uint32_t unused = symbols == 2 ? 0xffff : 0xff;
            if (group & unused) {
                std::size_t last = i + symbols - 1;
                return std::unexpected(
                    fmt::format("Invalid last symbol {}, offset {}.", static_cast<unsigned char>(text[last]), last));
            }
        }
        for (std::size_t k = 0; k < bytes; ++k)
            out.push_back(static_cast<std::uint8_t>(group >> (16 - 8 * k)));
    }
    return out;
}

std::string data_url(std::string_view media_type, std::string_view bytes)
{
    std::string out = fmt::format("data:{};base64,", media_type);
    append_base64(out, bytes);
    return out;
}

std::string data_url(std::string_view media_type, std::span<const std::uint8_t> bytes)
{
    return data_url(media_type, as_text(bytes));
}

std::expected<std::vector<std::uint8_t>, std::string> decode_data_url(std::string_view text)
{
    std::size_t comma = text.rfind(',');
    return decode_base64(comma == std::string_view::npos ? text : text.substr(comma + 1));
}

}
