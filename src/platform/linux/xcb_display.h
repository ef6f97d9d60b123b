#pragma once

// One xcb connection to a display and its default screen, for the services
// that talk to the X server without Xlib (whose error handler is process-wide).

#include "platform/desktop_windows.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace orvane::platform {

struct XcbDisplay {
    xcb_connection_t* connection = nullptr;
    xcb_screen_t* screen = nullptr;
};

// Owns one reply (or other malloc'ed result) of xcb and frees it.
template<class Reply> struct XcbReply {
    Reply* reply = nullptr;
    ~XcbReply() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

// `name` empty: the display named by DISPLAY. Null members when it cannot be
// reached. The caller disconnects.
XcbDisplay open_xcb_display(const std::string& name);

// Where the pointer is on the display's root; none when it is on another
// screen or the server does not answer.
std::optional<DesktopPoint> query_pointer_position(const XcbDisplay& display);

}
