#include "clipboard/paste_chord.h"

#include <algorithm>
#include <array>
#include <string>

namespace orvane::clipboard {

namespace {

    struct ChordRow {
        std::string_view window_class;
        platform::PasteChord chord;
    };

    // Terminals that paste the clipboard with Ctrl+Shift+V; the rxvt family
    // and xterm paste it with Shift+Insert.
    constexpr std::array<ChordRow, 14> terminal_rows { {
        { "gnome-terminal", platform::PasteChord::ctrl_shift_v },
        { "gnome-terminal-server", platform::PasteChord::ctrl_shift_v },
        { "xfce4-terminal", platform::PasteChord::ctrl_shift_v },
        { "konsole", platform::PasteChord::ctrl_shift_v },
        { "mate-terminal", platform::PasteChord::ctrl_shift_v },
        { "tilix", platform::PasteChord::ctrl_shift_v },
        { "terminator", platform::PasteChord::ctrl_shift_v },
        { "alacritty", platform::PasteChord::ctrl_shift_v },
        { "kitty", platform::PasteChord::ctrl_shift_v },
        { "lxterminal", platform::PasteChord::ctrl_shift_v },
        { "qterminal", platform::PasteChord::ctrl_shift_v },
        { "xterm", platform::PasteChord::shift_insert },
        { "urxvt", platform::PasteChord::shift_insert },
        { "rxvt", platform::PasteChord::shift_insert },
    } };

}

platform::PasteChord paste_chord_for(std::string_view window_class)
{
    std::string lower(window_class);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    for (const auto& row : terminal_rows)
        if (lower == row.window_class)
            return row.chord;
    return platform::PasteChord::ctrl_v;
}

}
