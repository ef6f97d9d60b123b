#pragma once

// The command bodies of the editor's macro store.

#include "commands/module.h"
#include "platform/folders.h"

namespace orvane::image::macros {

struct MacroInputs {
    const platform::Folders& folders; // outlives the bodies
    commands::StateRegistry& states;
};

void fill_macro_commands(commands::ModuleFill& fill, MacroInputs inputs);

}
