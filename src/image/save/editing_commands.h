#pragma once

// The command bodies of opening and saving edited images, conversion,
// original backups and editor projects, and the state they share (the copy
// register, the editor's open grants, the edits store), managed in the
// registry. Grants are handed out through the face (grant_editor_open).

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

}
