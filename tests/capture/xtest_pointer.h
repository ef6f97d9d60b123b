#pragma once

// The pointer moved and its first button pressed as a person's hand would,
// through the display server's XTest extension; each step is on the server
// when the call returns.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <thread>

namespace orvane::testing {

inline void xtest_move(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
}

inline void xtest_button(Display* display, bool down)
{
    XTestFakeButtonEvent(display, 1, down ? True : False, CurrentTime);
    XSync(display, False);
}

// Presses at (x0, y0) and drags to (x1, y1) in ten steps at a hand's pace;
// the button stays down for the caller to release.
inline void xtest_drag(Display* display, int x0, int y0, int x1, int y1)
{
    using namespace std::chrono_literals;
    xtest_move(display, x0, y0);
    std::this_thread::sleep_for(200ms);
    xtest_button(display, true);
    for (int step = 1; step <= 10; ++step) {
        std::this_thread::sleep_for(30ms);
        xtest_move(display, x0 + (x1 - x0) * step / 10, y0 + (y1 - y0) * step / 10);
    }
    std::this_thread::sleep_for(200ms);
}

}
