#pragma once

// What each global hotkey does: the bodies of the subsystems that own the
// actions, looked up when the key is pressed. Actions whose owner is not
// built yet stay unset, and pressing them does nothing.

#include "commands/state_registry.h"
#include "input/dispatch.h"
#include "windowing/edge_launcher.h"
#include "windowing/tray_actions.h"

namespace orvane::app {

struct App;

// The bodies are looked up in `states` at each press; `states` outlives them.
input::HotkeyActions hotkey_actions(commands::StateRegistry& states);

// What the tray's items reach in the capture and library owners; the main
// window's own hooks are the windowing module's.
windowing::TrayOwners tray_owners(App& app);

// What the edge launcher asks of capture and the recorder, looked up at
// each call; its record button starts the same session as the tray's.
windowing::LauncherSeams launcher_seams(commands::StateRegistry& states);

}
