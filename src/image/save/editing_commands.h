#pragma once

// The command bodies of saving edited images, conversion, original backups
// and editor projects, and the state they share (the copy register, the
// editor's open grants, the edits store), managed in the registry.

#include "commands/module.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "settings/settings_effects.h"

namespace orvane::image::save {

struct EditingInputs {
    // Each outlives the bodies.
    const platform::Folders& folders;
    const platform::Clock& clock;
    commands::StateRegistry& states;
    const settings::SettingsEffects& effects;
};

void fill_editing_commands(commands::ModuleFill& fill, EditingInputs inputs);

// Hands the editor a file from outside the library (an "open with", a file
// dialog): the token lets the page save over exactly that file. Empty before
// the image module is managed. Any thread.
std::string grant_editor_open(const commands::StateRegistry& states, const std::string& path);

}
