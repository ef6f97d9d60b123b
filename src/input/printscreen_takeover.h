#pragma once

// The one-time start-up takeover of the Print Screen key: the first start
// that finds the key with the desktop's own screenshot tool gives this
// program priority for it and registers the hotkeys again; when the key is
// then ours, the main page tells the user once.

#include "input/registration.h"
#include "commands/state_registry.h"

#include <string_view>

namespace orvane::input {

// The start-up notice after a takeover, in the UI language. Pure.
std::string_view printscreen_takeover_notice(bool english);

// Runs at most once per settings file: `printscreen_auto_freed` is set and
// written first (a failed write is dropped), whatever follows; nothing before
// the settings are managed. True only when
// Print Screen was the desktop's after the first registration pass and is
// this program's after the pass run here; a key another client still holds
// answers false. Main thread (it runs a forced registration pass).
bool printscreen_takeover_at_start(HotkeyRegistry& registry, const commands::StateRegistry& states);

}
