#pragma once

// The templates' and the vault's module: the command bodies of owner 16, the
// vault's start-up pass and idle watch, the sync switch's two effects, the
// lock at exit, sleep and session lock, and its managed state (the store,
// the vault, the face).

#include "base/session_events.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/folders.h"
#include "platform/freeze_window.h"
#include "platform/user_presence.h"
#include "settings/settings_effects.h"

#include <functional>
#include <memory>
#include <string>

namespace orvane::templates {

struct ModuleInputs {
    const platform::Folders& folders;
    const platform::Clock& clock;
    commands::StateRegistry& states;
    settings::EventSink& events;
    // Null: nothing is remembered and the older key is never found.
    std::shared_ptr<const platform::CredentialStore> credentials;
    std::shared_ptr<platform::UserPresence> presence;
    // The desktop's idle time; null: the idle lock counts from the last lock.
    std::shared_ptr<platform::InputIdle> idle;
    // The clipboard's secret write and clear, through the clipboard's face.
    std::function<bool()> clear_secret_clipboard;
    std::function<std::expected<void, std::string>(const std::string& text, bool secret)> set_clipboard_text;
    std::function<void(const std::string& text)> remember_template_paste;
    std::function<void(const std::string& text, std::uint32_t seconds)> schedule_clear;
    // A signer's prompt came up or went (the clip popup steps aside).
    std::function<void(bool up)> prompt_hook;
    // Where the notice of a damaged file that was kept aside goes.
    const settings::SettingsEffects* effects = nullptr;
};

inline constexpr int module_owner = 16;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list. `peers` fills what a paste
// and the vault reach above templates (the clipboard, the popup's prompt);
// unset, they stay unset.
commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers);

}
