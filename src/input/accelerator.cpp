#include "input/accelerator.h"

#include "base/text_helpers.h"
#include "platform/key_names.h"

#include <array>
#include <charconv>
#include <ranges>
#include <vector>

namespace orvane::input {

namespace {

    struct ModifierName {
        std::string_view name;
        std::uint32_t bit;
    };

    constexpr std::array<ModifierName, 10> k_modifier_names = { {
        { "ctrl", mod_control },
        { "control", mod_control },
        { "alt", mod_alt },
        { "option", mod_alt },
        { "shift", mod_shift },
        { "win", mod_super },
        { "cmd", mod_super },
        { "meta", mod_super },
        { "super", mod_super },
        { "command", mod_super },
    } };

    std::vector<std::string_view> split_plus(std::string_view text)
    {
        std::vector<std::string_view> pieces;
        for (;;) {
            auto at = text.find('+');
            pieces.push_back(text.substr(0, at));
            if (at == std::string_view::npos)
                return pieces;
            text.remove_prefix(at + 1);
        }
    }

    // A decimal number of ASCII digits only (leading zeros allowed).
    std::optional<unsigned> decimal(std::string_view text)
    {
        if (text.empty())
            return std::nullopt;
        unsigned value = 0;
        for (char c : text)
            if (c < '0' || c > '9')
                return std::nullopt;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

}

std::uint32_t fold_meta(std::uint32_t mask)
{
    return (mask & mod_meta) ? ((mask & ~mod_meta) | mod_super) : mask;
}

Accelerator parse_accelerator(std::string_view text)
{
    Accelerator result;
    for (auto raw : split_plus(text)) {
        auto piece = base::trim_white_space(raw);
        if (piece.empty())
            continue;
        auto lower = base::ascii_lower(piece);
        bool modifier = false;
        for (const auto& row : k_modifier_names) {
            if (row.name == lower) {
                result.mask |= row.bit;
                modifier = true;
                break;
            }
        }
        if (!modifier)
            result.key = platform::key_code_for_name(piece);
    }
    return result;
}

std::string normalize_accelerator(bool ctrl, bool alt, bool shift, bool meta, std::string_view key)
{
    std::string text;
    auto add = [&](bool on, std::string_view name) {
        if (on) {
            text += name;
            text += '+';
        }
    };
    add(ctrl, "ctrl");
    add(alt, "alt");
    add(shift, "shift");
    add(meta, "meta");

    auto name = base::trim_white_space(key);
    auto lower = base::ascii_lower(name);
    if (lower == "spacebar" || lower == "space")
        text += "space";
    else if (name.starts_with("Digit"))
        text += base::ascii_lower(name.substr(5));
    else if (name.size() == 4 && name.starts_with("Key"))
        text += base::ascii_lower(name.substr(3));
    else if (name.starts_with("Numpad"))
        text += "numpad" + base::ascii_lower(name.substr(6));
    else
        text += lower;
    return text;
}

std::optional<std::string> parse_inapp_accelerator(std::string_view text)
{
    bool ctrl = false, alt = false, shift = false, meta = false;
    std::string_view key;
    for (auto piece : std::views::split(text, '+')) {
        auto part = base::trim_white_space(std::string_view(piece.begin(), piece.end()));
        if (part.empty())
            continue;
        auto lower = base::ascii_lower(part);
        if (lower == "ctrl" || lower == "control")
            ctrl = true;
        else if (lower == "alt" || lower == "option")
            alt = true;
        else if (lower == "shift")
            shift = true;
        else if (lower == "meta" || lower == "win" || lower == "cmd" || lower == "super" || lower == "command")
            meta = true;
        else
            key = part;
    }
    if (key.empty())
        return std::nullopt;
    return normalize_accelerator(ctrl, alt, shift, meta, key);
}

std::optional<CanonicalShortcut> parse_canonical_accelerator(std::string_view text)
{
    CanonicalShortcut result;
    result.text = std::string(text);
    auto pieces = split_plus(text);
    for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        auto piece = pieces[i];
        if (piece == "ctrl")
            result.ctrl = true;
        else if (piece == "alt")
            result.alt = true;
        else if (piece == "shift")
            result.shift = true;
        else if (piece == "meta")
            result.meta = true;
        else
            return std::nullopt;
    }
    auto key = pieces.back();
    if (key.size() == 1 && key[0] >= '0' && key[0] <= '9')
        result.vk = std::uint32_t(key[0]);
    else if (key.size() == 1 && key[0] >= 'a' && key[0] <= 'z')
        result.vk = std::uint32_t(key[0] - 'a' + 'A');
    else if (key.starts_with("numpad")) {
        auto n = decimal(key.substr(6));
        if (!n || *n >= 10)
            return std::nullopt;
        result.vk = 0x60 + *n;
    } else if (key.starts_with("f")) {
        auto n = decimal(key.substr(1));
        if (!n || *n < 1 || *n > 24)
            return std::nullopt;
        result.vk = 0x6F + *n;
    } else
        return std::nullopt;
    return result;
}

}
