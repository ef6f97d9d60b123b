#pragma once

// The input a scrolling capture sends to another program's window: wheel
// turns handed to the window under a point without moving the pointer (many
// toolkits take real input only and ignore them), real wheel turns where the
// pointer is, and a navigation key pressed with the modifiers held at the
// moment let go first. Any thread; each call is one batch of requests to the
// display server, made on a connection of its own.

#include "platform/desktop_windows.h"

#include <memory>
#include <string>

namespace orvane::platform {

enum class NavigationKey {
    none,
    end,
    home,
};

class ScrollInput {
public:
    virtual ~ScrollInput() = default;
    // `notches` wheel turns (negative: down, towards the end of a page)
    // sent as events to the innermost window under `at`; false when no
    // window is there.
    virtual bool post_wheel(DesktopPoint at, int notches) = 0;
    // `notches` real wheel turns where the pointer is.
    virtual void send_wheel(int notches) = 0;
    // Releases the modifier keys held now (they are not pressed again), then
    // presses and releases `key`, which goes to the window with the focus.
    virtual void tap_key(NavigationKey key) = 0;
};

// `display_name` empty: DISPLAY. Null when the display cannot be opened or
// has no XTest extension.
std::unique_ptr<ScrollInput> make_linux_scroll_input(std::string display_name = {});

}
