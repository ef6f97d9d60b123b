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

std::string encode_base64(std::string_view bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            out.push_back(k <= n ? alphabet[(group >> (18 - 6 * k)) & 63] : '=');
    }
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
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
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
    return fmt::format("data:{};base64,", media_type) + encode_base64(bytes);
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
