#pragma once

// The scroll capture's module (owner 14): the `scroll_capture` body and its
// runs in the registry (`ScrollRuns`), with the status window. The stop
// requests of the status page (`scroll_abort`, `scroll_manual_done`) are the
// command layer's.

#include "base/threads.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/platform.h"
#include "scroll/desktop_desk.h"

namespace orvane::shell {
class Shell;
}

namespace orvane::scroll {

struct ModuleInputs {
    commands::StateRegistry& states;
    platform::Clock& clock;
    // The captures run here; its owner stops it and waits for it before the
    // states go.
    base::TaskGroup& jobs;
    // Null (a test's platform without a screen): `scroll_capture` stays unfilled.
    shell::Shell* shell = nullptr;
    const platform::Folders* folders = nullptr;
    platform::ScreenGrab* screen = nullptr;
    DesktopPlatform platform;
};

inline constexpr int module_owner = 14;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
