#pragma once

// What peers may call of the scroll capture: its status window made ahead
// of a region session in scroll mode, so it is ready when the capture needs
// it. Whether a capture runs is the command layer's `ScrollControls`.

#include "commands/state_registry.h"

namespace orvane::scroll {

// Makes the status window on the main thread unless it exists; nothing
// before the module is filled. Any thread; returns at once.
void ensure_scroll_status_window(const commands::StateRegistry& states);

}
