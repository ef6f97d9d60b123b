#pragma once

// Folder sync's module: its command bodies (owner 18), its settings-effect
// slots (the sync switch and the two folder set-ups), its exit step (the
// engine's stop) and its managed state (the sync service).

#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/folders.h"
#include "platform/http_client.h"
#include "settings/settings_effects.h"
#include "shell/shell.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::sync {

struct ModuleInputs {
    // The OS services; each outlives the bodies, steps and state.
    const platform::Folders& folders;
    platform::Clock& clock;
    commands::StateRegistry& states;
    settings::EventSink& events;
    const settings::SettingsEffects& effects;
    std::unique_ptr<platform::HttpClient> http;
    // Keeps the engine's API key; null: a key for each run.
    std::unique_ptr<platform::CredentialStore> credentials;
    std::function<std::expected<void, std::string>(std::string_view url)> open_url;
    std::function<void()> restore_main_window;
    std::function<void()> wake_clipboard;
    // Shows the engine's own page; null: no window for it.
    shell::Shell* shell = nullptr;
    // The engine's executable; null: looked for beside the program.
    std::function<std::optional<std::filesystem::path>()> find_engine;
};

inline constexpr int module_owner = 18;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list. `peers` fills what sync
// wakes above it (the main window, the clipboard's pass); unset, it wakes
// nothing.
commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers);

}
