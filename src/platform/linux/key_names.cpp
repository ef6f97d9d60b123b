#include "platform/key_names.h"

#include <array>
#include <string>
#include <vector>

// Codes are X keysyms (the unshifted symbol of the key), so the shortcut
// service can look the key up in the server's keyboard map directly.

namespace orvane::platform {

namespace {

    struct KeyRow {
        std::string name;
        std::uint32_t code;
    };

    std::vector<KeyRow> build_rows()
    {
        std::vector<KeyRow> rows;
        for (int i = 0; i < 26; ++i)
            rows.push_back({ std::string("Key") + char('A' + i), std::uint32_t(0x61 + i) });
        for (int i = 0; i < 10; ++i)
            rows.push_back({ "Digit" + std::to_string(i), std::uint32_t(0x30 + i) });
        for (int i = 1; i <= 35; ++i)
            rows.push_back({ "F" + std::to_string(i), std::uint32_t(0xffbe + i - 1) });
        for (int i = 0; i < 10; ++i)
            rows.push_back({ "Numpad" + std::to_string(i), std::uint32_t(0xffb0 + i) });
        const std::array<KeyRow, 51> named = { {
            { "NumpadAdd", 0xffab },
            { "NumpadSubtract", 0xffad },
            { "NumpadMultiply", 0xffaa },
            { "NumpadDivide", 0xffaf },
            { "NumpadDecimal", 0xffae },
            { "NumpadEnter", 0xff8d },
            { "NumpadEqual", 0xffbd },
            { "NumpadComma", 0xffac },
            { "PrintScreen", 0xff61 },
            { "Escape", 0xff1b },
            { "Enter", 0xff0d },
            { "Space", 0x20 },
            { "Tab", 0xff09 },
            { "Backspace", 0xff08 },
            { "Delete", 0xffff },
            { "Insert", 0xff63 },
            { "Home", 0xff50 },
            { "End", 0xff57 },
            { "PageUp", 0xff55 },
            { "PageDown", 0xff56 },
            { "ArrowLeft", 0xff51 },
            { "ArrowUp", 0xff52 },
            { "ArrowRight", 0xff53 },
            { "ArrowDown", 0xff54 },
            { "Pause", 0xff13 },
            { "ScrollLock", 0xff14 },
            { "CapsLock", 0xffe5 },
            { "NumLock", 0xff7f },
            { "ContextMenu", 0xff67 },
            { "Backquote", 0x60 },
            { "Minus", 0x2d },
            { "Equal", 0x3d },
            { "BracketLeft", 0x5b },
            { "BracketRight", 0x5d },
            { "Backslash", 0x5c },
            { "Semicolon", 0x3b },
            { "Quote", 0x27 },
            { "Comma", 0x2c },
            { "Period", 0x2e },
            { "Slash", 0x2f },
            { "IntlBackslash", 0x3c },
            { "AudioVolumeMute", 0x1008ff12 },
            { "AudioVolumeDown", 0x1008ff11 },
            { "AudioVolumeUp", 0x1008ff13 },
            { "MediaPlayPause", 0x1008ff14 },
            { "MediaStop", 0x1008ff15 },
            { "MediaTrackPrevious", 0x1008ff16 },
            { "MediaTrackNext", 0x1008ff17 },
            { "BrowserBack", 0x1008ff26 },
            { "BrowserForward", 0x1008ff27 },
            { "BrowserRefresh", 0x1008ff29 },
        } };
        rows.insert(rows.end(), named.begin(), named.end());
        return rows;
    }

    const std::vector<KeyRow>& rows()
    {
        static const std::vector<KeyRow> table = build_rows();
        return table;
    }

}

std::optional<std::uint32_t> key_code_for_name(std::string_view name)
{
    for (const auto& row : rows())
        if (row.name == name)
            return row.code;
    return std::nullopt;
}

std::string_view key_name_for_code(std::uint32_t code)
{
    for (const auto& row : rows())
        if (row.code == code)
            return row.name;
    return {};
}

}
