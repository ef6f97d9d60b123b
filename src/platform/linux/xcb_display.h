#pragma once

// One xcb connection to a display and its default screen, for the services
// that talk to the X server without Xlib (whose error handler is process-wide).

#include <xcb/xcb.h>

#include <cstdlib>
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

}
