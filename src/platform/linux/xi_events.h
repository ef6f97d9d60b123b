#pragma once

// Selecting XInput 2 raw events on the root window of a connection of our
// own, for the watches that see input wherever it goes. Linux only.

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>

#include <initializer_list>

namespace orvane::platform {

// Asks for `events` (XI_RawKeyPress, XI_RawButtonPress, …) of every device
// and waits until the server has the request.
inline void select_raw_events(Display* display, std::initializer_list<int> events)
{
    XIEventMask mask;
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    for (int event : events)
        XISetMask(bits, event);
    mask.deviceid = XIAllDevices;
    mask.mask_len = sizeof bits;
    mask.mask = bits;
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
}

}
