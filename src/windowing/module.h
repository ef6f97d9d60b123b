#pragma once

// The windowing module: the tray icon and its actions, the main window (its
// events, placement and commands), start at sign-in, the capture dock and
// the pinned images, and the edge launcher.

#include "commands/events.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "settings/settings_effects.h"
#include "windowing/edge_launcher.h"
#include "windowing/main_commands.h"
#include "windowing/main_window.h"
#include "windowing/tray_host.h"

#include "platform/clipboard_writer.h"
#include "platform/image_codec.h"
#include "platform/screen_grab.h"
#include "platform/taskbar_entry.h"
#include "platform/window_shape.h"
#include "platform/window_stack.h"

namespace orvane::windowing {

struct ModuleInputs {
    TrayHostInputs tray;
    // The main window's services; its shell is the tray's.
    MainWindowInputs main;
    // Live effects and events of the commands; null in tests without them.
    const settings::SettingsEffects* effects = nullptr;
    commands::EventSink* events = nullptr;
    platform::WindowManager* window_manager = nullptr;
    // Cuts the dock's window to its cards and the launcher's to its fan;
    // null: the whole window takes clicks.
    platform::WindowShape* window_shape = nullptr;
    // The dock and the pins; without a codec neither is built.
    const platform::ImageCodec* codec = nullptr;
    platform::ClipboardWriter* clipboard = nullptr;
    platform::WindowStack* window_stack = nullptr;
    platform::ScreenGrab* screens = nullptr;
    // Where the long operations' progress shows; null: nowhere.
    platform::TaskbarEntry* taskbar_entry = nullptr;
    // What the edge launcher asks of its peers; without a shell the launcher
    // is not built.
    LauncherSeams launcher;
};

// Owner 7.
inline constexpr int module_owner = 7;
// Manages the TrayHost, the MainWindow, the StartupNotice, the Dock, the
// PinWindows, the EdgeLauncher and the TaskbarProgress in the registry, where the start-up, the exit and the other
// owners find them. Takes the shell's window events of "main", "dock" and
// the pins.
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// The main window of the registry; null before the module was filled.
MainWindow* main_window_of(const commands::StateRegistry* states);

// This module's row of the application's list. `peers` fills what the tray
// and the launcher reach outside windowing (the application's quit and
// restart, the capture and library owners, the launcher's seams); unset,
// they stay unset.
commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers);

}
