#pragma once

// The modules the application is built from, one row each, and the one
// pass that lets each fill its seams.

#include "app/app_effects.h"
#include "app/run.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "settings/settings_effects.h"

#include <expected>
#include <string>
#include <vector>

namespace orvane::app {

// Every module's row in the fill order, with the application's own part of
// the rows whose seams reach above their module. `app` and `events` outlive
// the bodies the rows fill.
std::vector<commands::ModuleRow> module_rows(App& app, AppEffects& events);

// Lets every row fill `fill`, in the rows' order. Fails with every wrong
// fill (unknown name, filled twice, another owner's command).
std::expected<void, std::string> fill_modules(
    const std::vector<commands::ModuleRow>& rows, commands::ModuleFill& fill, commands::ModuleContext& context);

// The tables the modules fill by name: the start-up steps, the exit steps,
// `effects` and the registry of `app`.
commands::ModuleFill::Tables module_tables(App& app, settings::SettingsEffects& effects);

}
