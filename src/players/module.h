#pragma once

// The players' module: the protocols' services in the registry for the
// module's life (page requests, the secret store that keeps the VLC password,
// the players' folders), and the smart-rename card's commands over them.

#include "commands/module.h"
#include "commands/module_row.h"
#include "commands/state_registry.h"
#include "platform/credential_store.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/http_client.h"

#include <memory>

namespace orvane::players {

struct ModuleInputs {
    const commands::StateRegistry& states;
    // A null client or store answers none; without an environment or folders
    // the card's commands stay unfilled and captures ask only the playback
    // sessions.
    std::shared_ptr<const platform::HttpClient> http;
    std::shared_ptr<const platform::CredentialStore> credentials;
    const platform::Environment* environment = nullptr;
    const platform::Folders* folders = nullptr;
};

// The card's commands stand in the screen capture's part of the command
// table (owner 6).
inline constexpr int module_owner = 6;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);
commands::ModuleRow module_row();

}
