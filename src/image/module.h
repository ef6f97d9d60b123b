#pragma once

// The image operations' module (owner 9): the heal, adjust, combine and
// batch command bodies, all run on the worker pool, and the state they share
// (the two preview caches and the services of image_services.h).

#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/image_codec.h"
#include "settings/settings_effects.h"

namespace orvane::image {

struct ModuleInputs {
    // Each outlives the bodies.
    const platform::ImageCodec& codec;
    const platform::Folders& folders;
    const platform::Clock& clock;
    commands::StateRegistry& states;
    const settings::SettingsEffects& effects;
    settings::EventSink& events;
};

// Owner 9.
inline constexpr int module_owner = 9;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
