#pragma once

// Moves the pointer for the pages: where it is now, a jump to a point of the
// whole screen in physical pixels, and where a window's client area starts.
// The X server keeps a jump on the screen. Any thread; each call is one
// round trip to the X server.

#include "platform/desktop_windows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

class PointerWarp {
public:
    virtual ~PointerWarp() = default;
    // None when the pointer cannot be read.
    virtual std::optional<DesktopPoint> position() = 0;
    // A refused jump is not reported.
    virtual void move_to(DesktopPoint point) = 0;
    // The top-left corner of the window's client area on the screen; none
    // when the window is gone.
    virtual std::optional<DesktopPoint> client_origin(std::uint64_t window) = 0;
};

// `display_name` empty: DISPLAY. None when the display cannot be opened.
std::unique_ptr<PointerWarp> make_linux_pointer_warp(std::string display_name = {});

}
