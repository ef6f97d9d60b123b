#pragma once

// The windowing module: the tray icon and its actions, the main window (its
// events, placement and commands) and start at sign-in. The dock, pins and
// the launcher join it as they are built.

#include "commands/events.h"
#include "commands/module.h"
#include "settings/settings_effects.h"
#include "windowing/main_commands.h"
#include "windowing/main_window.h"
#include "windowing/tray_host.h"

namespace orvane::windowing {

struct ModuleInputs {
    TrayHostInputs tray;
    // The main window's services; its shell is the tray's.
    MainWindowInputs main;
    // Live effects and events of the commands; null in tests without them.
    const settings::SettingsEffects* effects = nullptr;
    commands::EventSink* events = nullptr;
    platform::WindowManager* window_manager = nullptr;
};

// Owner 7.
inline constexpr int module_owner = 7;
// Manages the TrayHost, the MainWindow and the StartupNotice in the
// registry, where the start-up, the exit and the other owners find them.
// Takes the shell's window events of "main".
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// The main window of the registry; null before the module was filled.
MainWindow* main_window_of(const commands::StateRegistry* states);

}
