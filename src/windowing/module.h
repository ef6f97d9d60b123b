#pragma once

// The windowing module: the tray icon (its start-up step and the settings'
// refresh slot). The main window, the dock, pins and the launcher join it as
// they are built.

#include "commands/module.h"
#include "windowing/tray_host.h"

namespace orvane::windowing {

struct ModuleInputs {
    TrayHostInputs tray;
};

// Owner 7.
inline constexpr int module_owner = 7;
// Manages the TrayHost in the registry, where the exit finds it.
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

}
