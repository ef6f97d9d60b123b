#pragma once

// The desktop's windows as the recording overlays ask about them: which
// top-level window is under a point, who owns it, and where a window's own
// area lies on the screen.

#include "platform/screen_grab.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

// One connection of its own. Not thread-safe: one thread uses it.
class PointedWindows {
public:
    virtual ~PointedWindows() = default;
    // The top-level window shown at a desktop point (the program's own
    // window, not the window manager's frame, nor an unmanaged popup's
    // parent); none over the bare desktop or when it cannot be read.
    virtual std::optional<std::uint64_t> window_at(std::int32_t x, std::int32_t y) = 0;
    // The window it stands for (its transient-for owner); none without one.
    virtual std::optional<std::uint64_t> owner(std::uint64_t window) = 0;
    // The process that says it owns the window; 0 when unknown.
    virtual std::uint32_t process(std::uint64_t window) = 0;
    // Whether the window is a normal framed window with a title bar, as
    // opposed to a menu, a drop-down list, a tool tip or another popup.
    virtual bool has_caption(std::uint64_t window) = 0;
    // The window's own area on the desktop (what a window capture holds);
    // none when it is gone.
    virtual std::optional<ScreenRect> bounds(std::uint64_t window) = 0;
};

// `display_name` empty: DISPLAY. Fails when the display cannot be opened.
std::expected<std::unique_ptr<PointedWindows>, std::string> open_pointed_windows(std::string display_name = {});

}
