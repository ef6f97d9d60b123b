#pragma once

// The editor's window over the shell: a page window of ours with a normal
// frame, made hidden at its place so the window manager maps it there; its
// shows pass the recorder's capture exclusion, then it is raised and focused
// as a pager would; the monitors are the screen's with the window manager's
// work area cut out of each. Every call runs its window work on the main
// thread (inline there, else waiting at most 1.5 s).

#include "commands/state_registry.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "video/editor_window.h"

#include <memory>

namespace orvane::shell {
class Shell;
}

namespace orvane::video {

// Each pointer outlives the desk; `manager` and `screens` may be null (no
// foreground request, no monitors).
std::unique_ptr<EditorDesk> make_shell_editor_desk(
    shell::Shell& shell, platform::WindowManager* manager, platform::ScreenGrab* screens, commands::StateRegistry& states);

// The monitors in logical pixels, each with the part of `work_area` on it
// (the whole monitor when that part is empty or unknown). Pure.
std::vector<EditorMonitor> editor_monitors(const std::vector<platform::Monitor>& monitors,
    const std::optional<platform::ScreenRect>& work_area, double scale);

}
