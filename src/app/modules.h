#pragma once

// The modules the application is built from, one row each, and the one
// pass that lets each fill its seams.

#include "app/app_effects.h"
#include "app/run.h"
#include "commands/layer_commands.h"
#include "commands/module.h"
#include "settings/settings_effects.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

// What the rows hand their modules.
struct ModuleContext {
    App& app;
    AppEffects& events;
    const settings::SettingsEffects& effects;
    commands::LayerServices layer;
};

struct ModuleRow {
    std::string_view name;
    // The "== N" section of the command table whose bodies the module fills.
    int owner;
    std::function<void(commands::ModuleFill&, ModuleContext&)> fill;
};

const std::vector<ModuleRow>& module_rows();

// Lets every row fill `fill`, in the rows' order. Fails with every wrong
// fill (unknown name, filled twice, another owner's command).
std::expected<void, std::string> fill_modules(
    const std::vector<ModuleRow>& rows, commands::ModuleFill& fill, ModuleContext& context);

// The tables the modules fill by name: the start-up steps, the exit steps,
// `effects` and the registry of `app`.
commands::ModuleFill::Tables module_tables(App& app, settings::SettingsEffects& effects);

}
