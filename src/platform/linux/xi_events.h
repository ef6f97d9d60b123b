#pragma once

// Selecting XInput 2 raw events on the root window of a connection of our
// own, for the watches that see input wherever it goes. Linux only.

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace orvane::platform {

// Asks for `events` (XI_RawKeyPress, XI_RawButtonPress, …) of `devices`
// (every device, or XIAllMasterDevices: each input once, from the master
// device it went through) and waits until the server has the request.
inline void select_raw_events(Display* display, std::initializer_list<int> events, int devices = XIAllDevices)
{
    XIEventMask mask;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int event : events)
        XISetMask(bits, event);
    mask.deviceid = devices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
}

// A connection of our own to `name` (null: DISPLAY) when it has XInput 2;
// null when it cannot be opened or lacks it.
inline Display* open_xi2_display(const char* name)
{
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    int opcode = 0, event = 0, error = 0, major = 2, minor = 1;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error)
        || XIQueryVersion(display, &major, &minor) != Success) {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

// The keys held now, as the symbols of their first level, in key order.
inline std::vector<std::uint32_t> held_key_symbols(Display* display)
{
    std::vector<std::uint32_t> held;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (int code = 8; code < 256; ++code)
        if (keys[code / 8] & (1 << (code % 8)))
            if (KeySym sym = XkbKeycodeToKeysym(display, KeyCode(code), 0, 0); sym != NoSymbol)
                held.push_back(std::uint32_t(sym));
    return held;
}

}
