#pragma once

// The smart-rename card's commands: the status and diagnosis of the player
// links, the set-up of mpv and VLC, and the VLC password typed by hand.

#include "players/player_media_name.h"
#include "players/player_setup.h"
#include "commands/module.h"
#include "commands/state_registry.h"
#include "platform/credential_store.h"
#include "platform/http_client.h"

#include <memory>

namespace orvane::players {

// Managed in the state registry for the module's life.
struct PlayerServices {
    std::shared_ptr<const platform::HttpClient> http; // null: page requests fail
    std::shared_ptr<const platform::CredentialStore> credentials; // null: no VLC set-up, no stored password
    PlayerPlaces places;

    PlayerQueryInputs query_inputs() const { return { http.get(), credentials.get(), places.mpv_socket }; }
};

// Fills enable_mpv_ipc, enable_vlc_http, set_vlc_password,
// has_vlc_password, smart_rename_status and smart_rename_diagnose. `states` outlives the bodies.
void fill_player_commands(
    commands::ModuleFill& fill, std::shared_ptr<PlayerServices> services, const commands::StateRegistry& states);

}
