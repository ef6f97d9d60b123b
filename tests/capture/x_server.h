#pragma once

// A private X server for the tests that draw: Xvfb with a screen of the
// given size split into RandR monitors, optionally with openbox managing it,
// and a few helpers to draw known pixels on it.

// gtest before Xlib: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <cstdint>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testing {

struct MonitorSpec {
    std::string name;
    int x, y, width, height;
};

class XServer {
public:
    // Starts Xvfb (and openbox when `window_manager`) and defines the
    // monitors; `ok()` tells whether everything came up, `error()` why not.
    // `server_options` go to Xvfb after the usual ones.
    XServer(int width, int height, const std::vector<MonitorSpec>& monitors, bool window_manager,
        const std::vector<std::string>& server_options = {});
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ok() const { return m_error.empty(); }
    const std::string& error() const { return m_error; }
    const std::string& name() const { return m_name; }
    Display* display() const { return m_display; }

    // A top-level window filled with `rgb` (0xRRGGBB) and, when `quadrants`,
    // with its four quarters in the colours given; mapped and waited for.
    // `own` marks it as a window of this process (_NET_WM_PID).
    Window open_window(int x, int y, int width, int height, std::uint32_t rgb, bool own, bool override_redirect = false,
        std::vector<std::uint32_t> quadrants = {});
    // Fills the desktop with `rgb` the way a desktop setter does: a root
    // pixmap named in _XROOTPMAP_ID, which a compositor paints too (it
    // draws a grey root of its own over a plain background colour).
    void set_root_colour(std::uint32_t rgb);
    // Starts picom (its XRender back end) on the display and waits until it
    // owns the screen's compositing selection; an error text when it did not
    // come up. It stops with the server.
    std::string start_compositor();
    // The pixel at (x, y) of the screen as 0xRRGGBB.
    std::uint32_t pixel_at(int x, int y);
    bool viewable(Window window);
    // Stops the window manager (SIGSTOP) or lets it go on (SIGCONT): what it
    // does in its own time, such as taking a frame down, waits meanwhile.
    void hold_window_manager(bool held);
    // Waits up to `bound_ms` for `test`, syncing with the server between looks.
    template<class Test> bool wait_for(Test test, int bound_ms = 3000);

private:
    std::string m_name;
    std::string m_error;
    pid_t m_server = -1;
    pid_t m_window_manager = -1;
    pid_t m_compositor = -1;
    Display* m_display = nullptr;
    Pixmap m_root_pixmap = None;
};

// Points DISPLAY at an X server of this process's own, started on the first
// call as scripts/with-display starts the shared one (a 1920 × 1080 screen,
// no window manager) and kept until the process ends. Whatever the process
// starts afterwards (the program under test, xdotool, GTK in this process)
// draws there, so a case that photographs its screen, moves its pointer or
// types into it can run beside others. Call it before GTK is initialised:
// GTK stays on the display it first opened. Fails when Xvfb is missing or
// does not come up. Main thread.
::testing::AssertionResult own_display();
// Starts picom on the display `own_display` made (as XServer::start_compositor
// does); an error text when there is none or picom did not come up.
std::string start_own_compositor();

bool wait_with_sync(Display* display, const std::function<bool()>& test, int bound_ms);

// The child of the root holding `window` (its frame under a window
// manager); `window` itself when it is one, or when the tree cannot be read.
Window top_level_of(Display* display, Window window);
// The place of `window` among the root's children, bottom first; -1 when it
// is not one of them.
int stacking_index(Display* display, Window window);

template<class Test> bool XServer::wait_for(Test test, int bound_ms)
{
    return wait_with_sync(m_display, test, bound_ms);
}

}
