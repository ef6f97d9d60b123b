#pragma once

// The image operations' module: the command bodies of subsystem 9 and the
// state they share.

#include "commands/module.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "settings/settings_effects.h"

namespace orvane::image {

struct ModuleInputs {
    // Each outlives the bodies.
    const platform::Folders& folders;
    const platform::Clock& clock;
    commands::StateRegistry& states;
    const settings::SettingsEffects& effects;
};

// Owner 9.
inline constexpr int module_owner = 9;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

}
