#pragma once

// The media programs whose windows can name a capture, told apart by the file
// name of their executable.

#include <string_view>

namespace orvane::library {

enum class PlayerKind {
    other, // no program the capture names know
    mpc, // the MPC-HC family
    mpv,
    vlc,
    image_viewer,
    moravel,
};

// The kind of a lower-case executable file name, compared whole. Each known
// program is recognised by its Linux name ("mpv") and by its Windows one
// ("mpv.exe"), which is what a compatibility layer reports.
PlayerKind classify_player_exe(std::string_view file_name);

}
