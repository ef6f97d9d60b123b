#pragma once

// What each global hotkey does: the bodies of the subsystems that own the
// actions, looked up when the key is pressed. Actions whose owner is not
// built yet stay unset, and pressing them does nothing.

#include "input/dispatch.h"

namespace orvane::app {

struct App;

input::HotkeyActions hotkey_actions(App& app);

}
