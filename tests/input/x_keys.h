#pragma once

// A second X client for the hotkey tests: it presses keys through XTest and
// holds combinations with key grabs of its own, as another application would.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <initializer_list>

namespace orvane::testing {

class XKeys {
public:
    XKeys()
        : m_display(XOpenDisplay(nullptr))
    {
    }
    ~XKeys()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    XKeys(const XKeys&) = delete;
    XKeys& operator=(const XKeys&) = delete;

    bool ok() const { return m_display != nullptr; }

    // Presses the keys in order, then releases them in reverse.
    void chord(std::initializer_list<KeySym> keys)
    {
        for (auto key : keys)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), True, CurrentTime);
        for (auto it = std::rbegin(keys); it != std::rend(keys); ++it)
            XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, *it), False, CurrentTime);
        XSync(m_display, False);
    }

    // One key or pointer button goes down or up, and stays so.
    void key(KeySym key, bool down)
    {
        XTestFakeKeyEvent(m_display, XKeysymToKeycode(m_display, key), down, CurrentTime);
        XSync(m_display, False);
    }
    void button(unsigned button, bool down)
    {
        XTestFakeButtonEvent(m_display, button, down, CurrentTime);
        XSync(m_display, False);
    }

    // Grabs the combination on the root as another client; false when the
    // server refused (someone else holds it).
    bool grab(unsigned modifiers, KeySym key)
    {
        s_failed = false;
        auto previous = XSetErrorHandler([](Display*, XErrorEvent*) {
            s_failed = true;
            return 0;
        });
        XGrabKey(m_display, XKeysymToKeycode(m_display, key), modifiers, DefaultRootWindow(m_display), True,
            GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        return !s_failed;
    }
    void ungrab(unsigned modifiers, KeySym key)
    {
        XUngrabKey(m_display, XKeysymToKeycode(m_display, key), modifiers, DefaultRootWindow(m_display));
        XSync(m_display, False);
    }

    // True while the Num Lock modifier (Mod2 on the default keymap) is on.
    bool num_lock_on()
    {
        Window root, child;
        int rx, ry, wx, wy;
        unsigned mask = 0;
        XQueryPointer(m_display, DefaultRootWindow(m_display), &root, &child, &rx, &ry, &wx, &wy, &mask);
        return mask & Mod2Mask;
    }

    Display* display() const { return m_display; }

private:
    Display* m_display = nullptr;
    static inline bool s_failed = false;
};

}
