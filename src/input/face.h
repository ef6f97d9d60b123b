#pragma once

// What peers may call of the hotkeys. Each function looks the hotkeys up at
// each call and answers as documented before they are managed (or on a
// display without key grabs, where they never are).

#include "commands/state_registry.h"

namespace orvane::input {

// Esc is down now, also when its press was taken from its window; false
// before the hotkeys are managed. Any thread; asks the key observer.
bool esc_key_down(const commands::StateRegistry& states);

// The session keys read again whether a region session is recent and take or
// give back Esc on the desktop accordingly; nothing before the hotkeys are
// managed. Any thread; the grab itself runs on the main thread.
void schedule_esc_grab_refresh(const commands::StateRegistry& states);

// The mouse wheel turned: the double-tap detection forgets the modifier taps
// it was counting, as a button press makes it. Nothing before the hotkeys
// are managed. Any thread; returns at once.
void clear_modifier_taps(const commands::StateRegistry& states);

}
