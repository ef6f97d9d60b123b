#pragma once

// The editor window's commands: open (create or reuse), close, the target
// the page loads, the two fits and the edge resize; and the window's close
// request, which hides it instead. The window lives in the state registry.

#include "commands/events.h"
#include "commands/module.h"
#include "platform/folders.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "video/engine.h"

namespace orvane::shell {
class Shell;
}

namespace orvane::video {

struct EditorCommandInputs {
    shell::Shell* shell = nullptr; // null: the commands fill nothing
    platform::WindowManager* manager = nullptr;
    platform::ScreenGrab* screens = nullptr;
    const platform::Folders& folders;
    commands::StateRegistry& states;
    commands::EventSink& events;
};

void fill_editor_commands(commands::ModuleFill& fill, EditorCommandInputs inputs, std::shared_ptr<VideoEngine> engine);

}
