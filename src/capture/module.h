#pragma once

// The capture subsystem's module: its managed state (the screen grabs with
// the duplication session and cached frame), the start-up step that builds
// and warms the session, and the one that caches the safe-capture setting.

#include "capture/grab_housekeeping.h"
#include "commands/module.h"
#include "settings/settings_effects.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/folders.h"
#include "platform/screen_grab.h"

namespace orvane::capture {

struct ModuleInputs {
    platform::ScreenGrab& screen;
    platform::Clock& clock;
    commands::StateRegistry& states;
    const platform::Folders* folders = nullptr;
    const settings::SettingsEffects* effects = nullptr;
    platform::DesktopWindows* desktop = nullptr;
};

// Owner 6.
inline constexpr int module_owner = 6;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

}
