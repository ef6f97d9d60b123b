#pragma once

// The document generator's module (owner 19): the bodies of the Doc view's
// commands over the document store, the DOCX export and the print window.

#include "commands/module.h"
#include "platform/folders.h"
#include "platform/opener.h"

namespace orvane::docgen {

struct ModuleInputs {
    // Each outlives the bodies.
    const platform::Folders& folders;
    commands::StateRegistry& states;
    // Opens the documents folder in the file manager; null: that fails.
    platform::Opener* opener = nullptr;
};

inline constexpr int module_owner = 19;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

}
