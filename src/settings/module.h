#pragma once

// The settings store's module: the settings command bodies, the start-up
// steps that move legacy data, load the record (deciding the first run) and
// manage the settings state, and the delayed broadcast of theme and launcher
// layout.

#include "commands/arg_reader.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/clock.h"
#include "platform/credential_store.h"
#include "platform/folders.h"
#include "settings/app_settings.h"
#include "settings/settings_effects.h"

#include <memory>
#include <optional>

namespace orvane::settings {

// What the start-up learnt of the record, kept in the registry for the
// start-up table's conditions.
struct SettingsAtStart {
    // No settings file existed: the first-run set-up runs.
    bool first_run = false;
    // The capture dock switch of the record as it was managed.
    bool capture_dock = false;
    // The record as loaded, until the settings state takes it.
    std::optional<AppSettings> loaded;
};

struct ModuleInputs {
    const platform::Folders& folders;
    platform::Clock& clock;
    commands::StateRegistry& states;
    // Both outlive the bodies and the steps.
    const SettingsEffects& effects;
    EventSink& events;
    // Where the secret keys' values are kept; null keeps them in the record.
    std::shared_ptr<const platform::CredentialStore> credentials = nullptr;
};

// Owner 3.
inline constexpr int module_owner = 3;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
