#pragma once

// The capture save's media name, filled from the player probe with the
// window the foreground tracker names, the desktop's playback sessions and
// the players' own protocols.

#include "capture/delivery/now_playing.h"
#include "capture/delivery/player_setup.h"
#include "commands/state_registry.h"
#include "platform/credential_store.h"
#include "platform/http_client.h"
#include "platform/media_sessions.h"
#include "platform/window_stack.h"
#include "settings/app_settings.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::capture {

// What the players' own protocols reach; null services answer none.
struct PlayerQueryInputs {
    const platform::HttpClient* http = nullptr;
    const platform::CredentialStore* credentials = nullptr; // where the set-up keeps the VLC password
    std::filesystem::path mpv_socket;
};

// The protocol queries for one probe under `settings` (the VLC password and
// port). The inputs' services must outlive the result.
NowPlayingContext::PlayerQueries player_queries(const PlayerQueryInputs& inputs, const settings::AppSettings& settings);

// The tracker is looked up at each call (it is managed after the modules
// fill); without it, or with smart rename off, the name is none. Null
// services answer "no" (no second instances, no sessions). `states` and the
// services must outlive the function.
std::function<std::optional<std::string>(const settings::AppSettings&)> player_media_name(
    const commands::StateRegistry& states, platform::WindowStack* windows, platform::MediaSessions* sessions,
    PlayerQueryInputs players = {});

}
