#pragma once

// The part of the desktop that the window manager leaves to ordinary
// windows: the screen without panels and docks.

#include "platform/screen_grab.h"

#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

class WorkArea {
public:
    virtual ~WorkArea() = default;
    // The current desktop's work area in physical pixels, one rectangle over
    // all monitors as the window manager publishes it; none when no window
    // manager says or the display cannot be reached. Any thread.
    virtual std::optional<ScreenRect> desktop_work_area() = 0;
};

// `display_name` empty: DISPLAY. Each call opens a short connection of its own.
std::unique_ptr<WorkArea> make_linux_work_area(std::string display_name = {});

}
