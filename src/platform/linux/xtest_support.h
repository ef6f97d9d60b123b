#pragma once

// What the programs' synthetic input shares on the display server's XTest
// extension: a connection that has it, and the modifier keys let go of.

#include <X11/Xlib.h>

namespace orvane::platform {

// `name` null: DISPLAY. Null when the display cannot be opened or has no
// XTest extension.
Display* open_xtest_display(const char* name);

// Lets go of the modifier keys held at the moment (Alt, Shift, Super, Ctrl,
// left and right), so that keys typed for the user do not combine with
// them; they are not pressed again. The caller holds the display's lock.
void release_held_modifiers(Display* display);

}
