#include "library/player_kind.h"

#include <array>
#include <utility>

namespace orvane::library {

namespace {

    constexpr std::array<std::pair<std::string_view, PlayerKind>, 11> k_players { {
        { "mpc-hc", PlayerKind::mpc },
        { "mpc-be", PlayerKind::mpc },
        { "mpc-qt", PlayerKind::mpc },
        { "mpc-hc64", PlayerKind::mpc },
        { "mpc-be64", PlayerKind::mpc },
        { "mpv", PlayerKind::mpv },
        { "vlc", PlayerKind::vlc },
        { "neeview", PlayerKind::image_viewer },
        { "bandiview", PlayerKind::image_viewer },
        { "honeyview", PlayerKind::image_viewer },
        { "moravel", PlayerKind::moravel },
    } };

}

PlayerKind classify_player_exe(std::string_view file_name)
{
    std::string_view bare = file_name;
    if (bare.ends_with(".exe"))
        bare.remove_suffix(4);
    for (const auto& [name, kind] : k_players)
        if (bare == name)
            return kind;
    return PlayerKind::other;
}

}
