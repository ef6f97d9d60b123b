#include "base/safe_mode.h"

#include "base/text_helpers.h"

#include <algorithm>
#include <string>

namespace orvane::base {

namespace {

    constexpr std::uint8_t normal_level = 3;

    bool equals_ignoring_ascii_case(std::string_view text, std::string_view lower_word)
    {
        auto to_lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return std::ranges::equal(text, lower_word, {}, to_lower);
    }

}

std::uint8_t safe_mode_level(const platform::Environment& environment)
{
    auto value = environment.get("VELSTRAND_SAFE_MODE");
    if (!value || !is_valid_utf8(*value))
        return normal_level;
    struct Row {
        std::string_view word;
        std::uint8_t level;
    };
    static constexpr Row rows[]
        = { { "0", 0 }, { "1", 1 }, { "2", 2 }, { "off", 0 }, { "false", 0 }, { "true", 1 } };
    auto trimmed = trim_white_space(*value);
    for (auto& row : rows) {
        if (equals_ignoring_ascii_case(trimmed, row.word))
            return row.level;
    }
    return normal_level;
}

std::uint8_t safe_mode_level()
{
    return safe_mode_level(platform::system_environment());
}

}
