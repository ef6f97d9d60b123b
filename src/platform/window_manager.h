#pragma once

// Requests to the window manager about one of our own top-level windows:
// bring it to the front with the focus, keep it above the others without
// the focus, leave it on or off the taskbar, and the few window-manager
// states the main window's placement reads. Windows are named by their
// native id (the X window of a page window). Any thread; each call talks to
// the server at once and never waits for the window manager to act.

#include "platform/screen_grab.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class ThemeVariant {
    none, // follow the desktop
    light,
    dark,
};

class WindowManager {
public:
    virtual ~WindowManager() = default;

    // Asks the window manager to activate `window` (raise it, give it the
    // focus) as a pager would, which focus-stealing prevention lets through.
    // Errors are ignored: a window manager that refuses leaves it as it was.
    virtual void activate(std::uint64_t window) = 0;
    // Puts `window` above the normal windows and shows it at `rect` (physical
    // pixels) without giving it the focus. The window is configured twice,
    // one pixel short first, so that it and its page lay out again even when
    // the rectangle did not change. Fails when the display is gone or the
    // final configure is refused.
    virtual std::expected<void, std::string> set_topmost_noactivate(std::uint64_t window, const ScreenRect& rect) = 0;
    // Keeps `window` over every window of this program (a transient of its
    // whole window group): the window manager stacks it above them, in the
    // highest layer any of them has, so a focused window of ours that fills
    // the screen cannot cover it. Errors ignored; a window manager without
    // the notion leaves the stacking as it was.
    virtual void keep_over_own_windows(std::uint64_t window) { (void)window; }
    // Unmaps `window` at once, whatever its toolkit believes; errors ignored.
    virtual void unmap(std::uint64_t window) = 0;
    // Maps `window` again after `unmap`; errors ignored.
    virtual void remap(std::uint64_t window) = 0;
    // Moves and sizes `window` without raising or focusing it; errors ignored.
    virtual void move_resize(std::uint64_t window, const ScreenRect& rect) = 0;
    // Whether the window manager shows `window` with a taskbar entry.
    virtual void set_taskbar_entry(std::uint64_t window, bool shown) = 0;
    // The theme variant the window manager draws the frame of `window` in.
    virtual void set_theme_variant(std::uint64_t window, ThemeVariant variant) = 0;
    // Whether `window` is minimised (iconic, or hidden by the window manager).
    virtual bool minimized(std::uint64_t window) = 0;
    // Whether the window manager has taken the mapped `window` in (and so
    // placed it): false while it is withdrawn, and from its map until the
    // window manager is done with it. A desktop that cannot tell answers true.
    virtual bool taken_in(std::uint64_t window)
    {
        (void)window;
        return true;
    }
    // The outer rectangle of `window` with the window manager's frame, in
    // root coordinates; none when it cannot be read.
    virtual std::optional<ScreenRect> outer_rect(std::uint64_t window) = 0;
    // The desktop's work area (the screen without panels); none when the
    // window manager publishes none.
    virtual std::optional<ScreenRect> work_area() = 0;
    // Whether the window the window manager names active is full screen (a
    // game, a presentation, a video); false when none is or it cannot be read.
    virtual bool active_window_fullscreen() = 0;
    // The rectangles (root coordinates) of the viewable top-level windows
    // stacked above `window`'s own top-level window, nearest first, at most
    // `limit`; empty when the tree cannot be read.
    virtual std::vector<ScreenRect> windows_above(std::uint64_t window, std::size_t limit) = 0;
};

// `display_name` empty: DISPLAY. Connects on first use and again after the
// connection broke.
std::unique_ptr<WindowManager> make_linux_window_manager(std::string display_name = {});

}
