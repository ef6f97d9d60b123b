#pragma once

// The smart-rename card's view of the player links: one state word per
// player (status) or one sentence per player saying what worked and what
// failed (diagnosis). Both query the players live and change nothing.

#include "players/player_protocols.h"
#include "players/player_setup.h"
#include "platform/http_client.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace orvane::players {

struct PlayerLinkReport {
    std::string mpc;
    std::string mpv;
    std::string vlc;
    bool operator==(const PlayerLinkReport&) const = default;
};

// What the two reports reach; taken from a copy of the settings before any query.
struct PlayerLinks {
    const platform::HttpClient* http = nullptr; // null: every page request fails
    std::string mpc_url = std::string(mpc_page_url);
    std::filesystem::path mpv_socket;
    std::function<bool()> mpv_ipc_configured; // empty: false
    std::string vlc_password; // empty: VLC has none set
    std::uint16_t vlc_port = 0; // 0: 8080
};

// mpc "ok"/"unreachable"; mpv "ok"/"configured"/"not_configured"; vlc
// "ok"/"unreachable"/"no_password". Never fails; at most two page requests
// of 500 ms and the 600 ms mpv wait, one after the other.
PlayerLinkReport smart_rename_status(const PlayerLinks& links);

// The sentences, in the language `english` picks. Never fails; at most two
// page requests of 700 ms, the socket test and the 600 ms mpv wait.
PlayerLinkReport smart_rename_diagnose(const PlayerLinks& links, bool english);

}
