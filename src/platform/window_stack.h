#pragma once

// The top-level windows of the desktop in their stacking order, as the
// window manager lists them, with what the region overlay needs to offer one
// as a selection: its frame on the screen and whether it is ours.

#include "platform/geometry.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

// What tells whether a top-level window shows something of its own.
struct WindowLook {
    std::string class_name; // the class half of WM_CLASS; empty when unset
    bool mapped = false; // viewable
    bool minimised = false; // hidden by the window manager
    bool above = false; // kept above the normal windows
    bool desktop_background = false; // the desktop's own background window
    bool other_workspace = false; // on a workspace that is not shown
    bool fully_transparent = false; // an opacity of 0
};

struct TopWindow {
    std::uint64_t id = 0;
    // The owning process as the window states it; 0 when it states none.
    std::uint32_t process_id = 0;
    // A window of this process.
    bool own = false;
    // Mapped and not minimised.
    bool shown = false;
    WindowLook look;
    // Its outer bounds with the window manager's frame, and its own area
    // without it. Either may be empty when the window could not be read.
    ScreenEdges frame;
    ScreenEdges client;
};

class WindowStack {
public:
    virtual ~WindowStack() = default;

    // Topmost first. Without a window manager's list, the root window's
    // children stand in. Fails when the display cannot be reached. Any
    // thread; each call reads the server afresh.
    virtual std::expected<std::vector<TopWindow>, std::string> top_windows() = 0;
};

// `display_name` empty: the display named by DISPLAY. The connection is made
// on first use and kept.
std::unique_ptr<WindowStack> make_linux_window_stack(std::string display_name = {});

}
