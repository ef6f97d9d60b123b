#pragma once

// The region overlay's helper commands: the element rectangles under the
// pointer, a browser's page area, and the cursor clip. They manage the
// region seams and the cursor clip as state, so the session's owner can
// fill the one and release the other at every session end.

#include "commands/module.h"
#include "platform/accessibility.h"
#include "platform/pointer_confine.h"
#include "platform/screen_grab.h"
#include "platform/window_stack.h"

namespace orvane::capture {

struct ElementServices {
    platform::ScreenGrab* screen = nullptr;
    // Null: the commands stay unfilled (a platform without a display).
    platform::WindowStack* windows = nullptr;
    // Null: element lookups offer windows only.
    platform::Accessibility* accessibility = nullptr;
    // Null: the cursor clip stays unfilled.
    platform::PointerConfine* pointer = nullptr;
};

// The services outlive the module's state.
void fill_element_commands(commands::ModuleFill& fill, ElementServices services);

}
