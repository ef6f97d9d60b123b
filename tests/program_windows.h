#pragma once

// What a person could see of one program's windows on an X screen, from a
// connection of its own: each viewable top-level window of the process (a
// window manager's frame counts by the client it holds) and the part of its
// outline on the screen, so that a window mapped off the screen, cut to
// nothing or faded out counts as showing nothing. For the real-program cases and the
// figures that watch the screen from outside; one thread at a time.

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <sys/types.h>
#include <vector>

namespace orvane::testing {

// The window's own title (WM_NAME), empty when it has none.
inline std::string window_title(Display* display, Window window)
{
    char* name = nullptr;
    std::string title;
    if (XFetchName(display, window, &name) && name)
        title = name;
    if (name)
        XFree(name);
    return title;
}

// The viewable top-level windows, bottom first, each by its title (a frame
// by its client's) and its place: what a failure shows of who covers whom.
// Windows that vanish meanwhile are passed over.
inline std::string viewable_stacking(Display* display)
{
    XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XSync(display, False);
    std::string out = "stacking, bottom first:";
    Window root, parent, *children = nullptr;
    unsigned n = 0;
    XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n);
    for (unsigned i = 0; i < n; ++i) {
        XWindowAttributes attrs {};
        if (!XGetWindowAttributes(display, children[i], &attrs) || attrs.map_state != IsViewable)
            continue;
        std::string name = window_title(display, children[i]);
        Window r, p, *inner = nullptr;
        unsigned m = 0;
        if (name.empty() && XQueryTree(display, children[i], &r, &p, &inner, &m)) {
            for (unsigned j = 0; j < m && name.empty(); ++j)
                name = window_title(display, inner[j]);
            if (inner)
                XFree(inner);
        }
        out += " [" + (name.empty() ? std::string("?") : name) + " " + std::to_string(attrs.x) + ","
            + std::to_string(attrs.y) + " " + std::to_string(attrs.width) + "x" + std::to_string(attrs.height) + "]";
    }
    if (children)
        XFree(children);
    XSync(display, False);
    XSetErrorHandler(previous);
    return out;
}

// The process that made `window` (its _NET_WM_PID), 0 when it names none.
inline pid_t window_pid(Display* display, Window window)
{
    Atom property = XInternAtom(display, "_NET_WM_PID", False), type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    pid_t pid = 0;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
            == Success
        && data && items == 1)
        pid = pid_t(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return pid;
}

struct WindowBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
    WindowBox met(const WindowBox& other) const
    {
        int left = std::max(x, other.x), top = std::max(y, other.y);
        int right = std::min(x + width, other.x + other.width), bottom = std::min(y + height, other.y + other.height);
        return { left, top, right - left, bottom - top };
    }
    // The smallest box holding both (an empty one adds nothing).
    WindowBox joined(const WindowBox& other) const
    {
        if (other.empty())
            return *this;
        if (empty())
            return other;
        int left = std::min(x, other.x), top = std::min(y, other.y);
        int right = std::max(x + width, other.x + other.width), bottom = std::max(y + height, other.y + other.height);
        return { left, top, right - left, bottom - top };
    }
};

struct ProgramWindow {
    std::string title;
    WindowBox frame;
    WindowBox shown; // around what of its outline is on the screen; empty: nothing
    bool managed = false; // in a window manager's frame
};

class ProgramWindows {
public:
    // Requests about windows that went away meanwhile fail; the caller
    // quiets Xlib's errors for them.
    explicit ProgramWindows(const std::string& display)
        : m_display(XOpenDisplay(display.c_str()))
    {
        if (m_display)
            m_screen = { 0, 0, DisplayWidth(m_display, DefaultScreen(m_display)),
                DisplayHeight(m_display, DefaultScreen(m_display)) };
    }
    ~ProgramWindows()
    {
        if (m_display)
            XCloseDisplay(m_display);
    }
    ProgramWindows(const ProgramWindows&) = delete;
    ProgramWindows& operator=(const ProgramWindows&) = delete;
    bool ok() const { return m_display != nullptr; }

    // The viewable windows of process `pid`, by its _NET_WM_PID.
    std::vector<ProgramWindow> of(pid_t pid)
    {
        std::vector<ProgramWindow> out;
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
            return out;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes top {};
            if (!XGetWindowAttributes(m_display, children[i], &top) || top.map_state != IsViewable)
                continue;
            auto client = client_of(children[i], pid);
            if (!client)
                continue;
            ProgramWindow seen { title_of(*client), { top.x, top.y, top.width, top.height }, {}, *client != children[i] };
            int client_x = 0, client_y = 0;
            Window ignored = 0;
            XTranslateCoordinates(m_display, *client, root, 0, 0, &client_x, &client_y, &ignored);
            if (!outline_on_screen(children[i], top.x, top.y).empty() && !faded(*client))
                seen.shown = outline_on_screen(*client, client_x, client_y);
            out.push_back(seen);
        }
        if (children)
            XFree(children);
        return out;
    }

    // Whether a top-level window with this title is viewable (for one of
    // the program's plain X windows, which carry no process id).
    bool titled_viewable(const std::string& title)
    {
        bool found = false;
        Window root = DefaultRootWindow(m_display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, root, &root, &parent, &children, &count))
            return false;
        for (unsigned i = 0; i < count && !found; ++i) {
            XWindowAttributes a {};
            found = XGetWindowAttributes(m_display, children[i], &a) && a.map_state == IsViewable
                && title_of(children[i]) == title;
        }
        if (children)
            XFree(children);
        return found;
    }

    const WindowBox& screen() const { return m_screen; }

    // How many of the screen's pixels in row `y` are black, of how many.
    std::pair<int, int> black_in_row(int y)
    {
        XImage* image = XGetImage(m_display, DefaultRootWindow(m_display), 0, y, unsigned(m_screen.width), 1, AllPlanes, ZPixmap);
        if (!image)
            return { 0, 0 };
        int black = 0;
        for (int x = 0; x < m_screen.width; ++x)
            black += (XGetPixel(image, x, 0) & 0xffffff) == 0;
        XDestroyImage(image);
        return { black, m_screen.width };
    }

private:
    // The top-level window itself (unmanaged) or the client in the window
    // manager's frame, when it belongs to `pid`.
    std::optional<Window> client_of(Window top, pid_t pid)
    {
        if (pid_of(top) == pid)
            return top;
        std::optional<Window> client;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(m_display, top, &root, &parent, &children, &count))
            return client;
        for (unsigned i = 0; i < count && !client; ++i)
            if (pid_of(children[i]) == pid)
                client = children[i];
        if (children)
            XFree(children);
        return client;
    }

    // The window's one-number property `name`, when it has one.
    std::optional<unsigned long> cardinal(Window window, const char* name)
    {
        Atom property = XInternAtom(m_display, name, False), type = 0;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<unsigned long> value;
        if (XGetWindowProperty(m_display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data)
                == Success
            && data && items == 1)
            value = *reinterpret_cast<unsigned long*>(data);
        if (data)
            XFree(data);
        return value;
    }

    // See-through to a compositor, which then shows nothing of it.
    bool faded(Window window) { return cardinal(window, "_NET_WM_WINDOW_OPACITY") == 0ul; }

    pid_t pid_of(Window window) { return window_pid(m_display, window); }

    std::string title_of(Window window) { return window_title(m_display, window); }

    // Around the parts of the window's bounding outline, placed at (x, y) on
    // the root, that lie on the screen; empty for a window cut to nothing
    // or off every screen.
    WindowBox outline_on_screen(Window window, int x, int y)
    {
        int count = 0, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(m_display, window, ShapeBounding, &count, &ordering);
        WindowBox around;
        for (int i = 0; i < count; ++i)
            around = around.joined(WindowBox { x + rects[i].x, y + rects[i].y, rects[i].width, rects[i].height }.met(m_screen));
        if (rects)
            XFree(rects);
        return around;
    }

    Display* m_display;
    WindowBox m_screen;
};

}
