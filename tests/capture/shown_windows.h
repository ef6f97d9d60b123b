#pragma once

// The program's top-level windows as a window manager shows them, looked up
// by title on a test's X server (the wait for a condition is `poll` in
// program_support.h).

// gtest before Xlib: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "program_windows.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace orvane::testing {

struct Box {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Box&) const = default;
};
inline std::ostream& operator<<(std::ostream& out, const Box& b)
{
    return out << "(" << b.x << "," << b.y << " " << b.width << "x" << b.height << ")";
}

// A mapped client window: its place on the root, whether the window
// manager keeps it above and off the taskbar, and whether it has the focus.
struct ShownWindow {
    Box box;
    bool above = false;
    bool skip_taskbar = false;
    bool focused = false;
};

inline std::string window_name(Display* x, Window window) { return window_title(x, window); }

inline bool has_wm_state(Display* x, Window window, const char* state)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    if (XGetWindowProperty(x, window, XInternAtom(x, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format,
            &count, &after, &data)
            == Success
        && data) {
        Atom wanted = XInternAtom(x, state, False);
        for (unsigned long i = 0; i < count; ++i)
            found = found || reinterpret_cast<Atom*>(data)[i] == wanted;
        XFree(data);
    }
    return found;
}

// What `describe` (window, its attributes, the root) makes of the mapped
// window titled `title` below `parent`, wherever the window manager put it
// in the tree.
template<class Found, class Describe>
std::optional<Found> find_mapped(Display* x, Window parent, const std::string& title, const Describe& describe)
{
    Window root = 0, unused = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(x, parent, &root, &unused, &children, &count))
        return std::nullopt;
    std::optional<Found> found;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes {};
        if (!XGetWindowAttributes(x, children[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (window_name(x, children[i]) == title)
            found = describe(children[i], attributes, root);
        else
            found = find_mapped<Found>(x, children[i], title, describe);
    }
    if (children)
        XFree(children);
    return found;
}

inline std::optional<ShownWindow> find_shown(Display* x, Window parent, const std::string& title)
{
    return find_mapped<ShownWindow>(x, parent, title, [x](Window window, const XWindowAttributes& attributes, Window root) {
        int rx = 0, ry = 0;
        Window child = 0, focus = 0;
        int revert = 0;
        XTranslateCoordinates(x, window, root, 0, 0, &rx, &ry, &child);
        XGetInputFocus(x, &focus, &revert);
        return ShownWindow { { rx, ry, attributes.width, attributes.height }, has_wm_state(x, window, "_NET_WM_STATE_ABOVE"),
            has_wm_state(x, window, "_NET_WM_STATE_SKIP_TASKBAR"), focus == window };
    });
}

// `look` (of a connection of its own to the display named, its errors
// ignored); none when the display cannot be opened.
template<class Look>
auto look_at_display(const std::string& display, const Look& look) -> decltype(look(static_cast<Display*>(nullptr)))
{
    Display* x = XOpenDisplay(display.c_str());
    if (!x)
        return std::nullopt;
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    auto found = look(x);
    XCloseDisplay(x);
    return found;
}

inline std::optional<ShownWindow> shown_window(const std::string& display, const std::string& title)
{
    return look_at_display(display, [&](Display* x) { return find_shown(x, DefaultRootWindow(x), title); });
}

// The first of `candidates` over which no top-level window is shown: a
// click there lands on the desktop itself, wherever the window manager put
// the program's windows on this run.
inline std::optional<std::pair<int, int>> bare_desktop_point(
    const std::string& display, const std::vector<std::pair<int, int>>& candidates)
{
    return look_at_display(display, [&](Display* x) -> std::optional<std::pair<int, int>> {
        Window root = 0, unused = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(x, DefaultRootWindow(x), &root, &unused, &children, &count))
            return std::nullopt;
        std::vector<XWindowAttributes> shown;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes(x, children[i], &attributes) && attributes.map_state == IsViewable)
                shown.push_back(attributes);
        }
        if (children)
            XFree(children);
        for (auto [px, py] : candidates) {
            bool covered = false;
            for (const auto& a : shown)
                covered = covered || (px >= a.x && py >= a.y && px < a.x + a.width && py < a.y + a.height);
            if (!covered)
                return std::pair { px, py };
        }
        return std::nullopt;
    });
}

}
