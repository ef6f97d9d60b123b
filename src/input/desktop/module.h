#pragma once

// The desktop tools' commands: the file-manager helpers, file drag-out,
// the screen colour picker and saved palette, cursor warps and the dialog
// snap, and the seam stick's exit step. They share the input subsystem's
// owner with the hotkeys but nothing else, so they fill their bodies from a
// row of their own.

#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/desktop_windows.h"
#include "platform/file_manager.h"
#include "platform/folders.h"
#include "platform/own_dialogs.h"
#include "platform/pick_window.h"
#include "platform/clock.h"
#include "platform/pointer_barriers.h"
#include "platform/pointer_warp.h"
#include "shell/shell.h"

namespace orvane::input {

struct DesktopToolInputs {
    platform::Folders& folders;
    commands::StateRegistry& states;
    shell::Shell* shell = nullptr;
    // Null: the file-manager helpers answer "not available yet".
    platform::FileManager* file_manager = nullptr;
    // Null without a display: the cursor commands answer "not available yet".
    platform::PointerWarp* pointer = nullptr;
    // Null, or no shell: the dialog snap answers "not available yet".
    platform::OwnDialogs* dialogs = nullptr;
    // The seam stick's barriers and hold clock; null barriers: it only logs its seams.
    platform::PointerBarriers* barriers = nullptr;
    platform::Clock& clock;
    // Both set, or the colour picker answers "not available yet".
    platform::ScreenGrab* screen = nullptr;
    std::function<std::expected<std::unique_ptr<platform::PickWindow>, std::string>(const platform::PickWindowOptions&)>
        open_pick_window;
};

void fill_desktop_tools(commands::ModuleFill& fill, DesktopToolInputs inputs);

// The desktop tools' row of the application's list (owner 8, input's).
commands::ModuleRow desktop_tools_row();

}
