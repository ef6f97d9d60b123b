#pragma once

// The players' own protocols as the player probe asks them for a capture's
// media name (face.h: player_media_name).

#include "platform/credential_store.h"
#include "platform/http_client.h"
#include "players/now_playing.h"
#include "settings/app_settings.h"

#include <filesystem>

namespace orvane::players {

// What the players' own protocols reach; null services answer none.
struct PlayerQueryInputs {
    const platform::HttpClient* http = nullptr;
    const platform::CredentialStore* credentials = nullptr; // where the set-up keeps the VLC password
    std::filesystem::path mpv_socket;
};

// The protocol queries for one probe under `settings` (the VLC password and
// port). The inputs' services must outlive the result.
NowPlayingContext::PlayerQueries player_queries(const PlayerQueryInputs& inputs, const settings::AppSettings& settings);

}
