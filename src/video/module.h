#pragma once

// The video engine's module (owner 13): the bodies of the editor's media
// commands (probe, frames, filmstrip, open, cut, trim, GIF and WebP export,
// cancel), the editor window's commands, and their state in the registry.

#include "commands/events.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "settings/settings_effects.h"

namespace orvane::shell {
class Shell;
}

namespace orvane::video {

struct ModuleInputs {
    // Each outlives the bodies.
    const platform::Folders& folders;
    commands::StateRegistry& states;
    const settings::SettingsEffects& effects;
    commands::EventSink& events;
    // Opens a video in the desktop's player; null: `video_open` fails.
    platform::Opener* opener = nullptr;
    // The editor's window; a null shell leaves its commands unfilled, a null
    // manager or screen gives it no foreground request or no monitors.
    shell::Shell* shell = nullptr;
    platform::WindowManager* window_manager = nullptr;
    platform::ScreenGrab* screens = nullptr;
};

inline constexpr int module_owner = 13;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
