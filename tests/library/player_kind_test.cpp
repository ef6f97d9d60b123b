#include "library/player_kind.h"

#include <gtest/gtest.h>

#include <utility>

namespace orvane::library {
namespace {

    TEST(PlayerKind, ExecutableNamesClassifyWhole)
    {
        const std::pair<std::string_view, PlayerKind> cases[] = {
            { "mpv", PlayerKind::mpv },
            { "mpv.exe", PlayerKind::mpv },
            { "vlc", PlayerKind::vlc },
            { "vlc.exe", PlayerKind::vlc },
            { "mpc-qt", PlayerKind::mpc },
            { "mpc-hc64.exe", PlayerKind::mpc },
            { "mpc-be.exe", PlayerKind::mpc },
            { "neeview.exe", PlayerKind::image_viewer },
            { "honeyview", PlayerKind::image_viewer },
            { "bandiview.exe", PlayerKind::image_viewer },
            { "moravel", PlayerKind::moravel },
            { "moravel.exe", PlayerKind::moravel },
            // Whole names only: no prefix, suffix or partial match.
            { "mpvx", PlayerKind::other },
            { "xmpv", PlayerKind::other },
            { "mpv.exe.bak", PlayerKind::other },
            { "vlc-wrapper", PlayerKind::other },
            { "celluloid", PlayerKind::other },
            { ".exe", PlayerKind::other },
            { "", PlayerKind::other },
        };
        for (auto [name, kind] : cases)
            EXPECT_EQ(classify_player_exe(name), kind) << name;
    }

}
}
