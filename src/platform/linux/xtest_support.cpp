#include "platform/linux/xtest_support.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace orvane::platform {

Display* open_xtest_display(const char* name)
{
    Display* display = XOpenDisplay(name);
    if (!display)
        return nullptr;
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
        XCloseDisplay(display);
        return nullptr;
    }
    return display;
}

void release_held_modifiers(Display* display)
{
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (KeySym sym :
        { XK_Alt_L, XK_Alt_R, XK_Shift_L, XK_Shift_R, XK_Super_L, XK_Super_R, XK_Control_L, XK_Control_R }) {
        KeyCode code = XKeysymToKeycode(display, sym);
        if (code && (keys[code / 8] & (1 << (code % 8))))
            XTestFakeKeyEvent(display, code, False, CurrentTime);
    }
}

}
