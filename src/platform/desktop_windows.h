#pragma once

// Where the user is on the desktop: the pointer's position, the window the
// window manager calls active, and that window's outer bounds (decoration
// included) as the window manager reports them. Any thread.

#include "platform/screen_grab.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

struct DesktopPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

// The names a program gives its window (WM_CLASS): the instance, usually
// the program's own name, and the class, the same capitalised or a
// reverse-domain application name.
struct WindowClass {
    std::string instance;
    std::string name;
};

class DesktopWindows {
public:
    virtual ~DesktopWindows() = default;
    // None when the pointer cannot be read (display gone, pointer on another screen).
    virtual std::optional<DesktopPoint> pointer_position() = 0;
    // The active top-level window; 0 when none is, or no window manager says.
    virtual std::uint64_t active_window() = 0;
    // The window's own area grown by the frame the window manager drew
    // around it; none when the window is gone or cannot be measured.
    virtual std::optional<ScreenRect> frame_bounds(std::uint64_t window) = 0;
    // The process that says it owns the window; 0 when unknown.
    virtual std::uint32_t window_pid(std::uint64_t window) = 0;
    // Empty names when the window gives none or is gone.
    virtual WindowClass window_class(std::uint64_t window) = 0;
    // The pointer buttons held now: bit 0 left, 1 middle, 2 right; 0 when
    // they cannot be read.
    virtual std::uint8_t pointer_buttons() { return 0; }
};

// `display_name` empty: DISPLAY. The connection is made on first use and
// again after it broke.
std::unique_ptr<DesktopWindows> make_linux_desktop_windows(std::string display_name = {});

}
