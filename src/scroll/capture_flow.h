#pragma once

// The body of a scrolling capture: its set-up (debug dump, the launcher off
// the screen, the status pill beside the region, the pointer parked outside
// it), the fast path where the setting asks for it, the classic engine
// otherwise or after it, and the tall image handed to the capture delivery.
// Blocks the scroll thread for the whole capture; never fails: every
// failure ends in a delivered image or in nothing delivered.

#include "scroll/stitch_state.h"

namespace orvane::scroll {

struct ScrollSettings {
    bool trim_top = true;
    bool fast_path = true;
    bool start_top = true;
};

// What the capture needs of the application around it. The scroll thread.
class CaptureHost {
public:
    virtual ~CaptureHost() = default;
    // Decides the debug dump for this capture (the grabs then write their frames).
    virtual void start_dump() = 0;
    // The launcher and the dock off the screen; kept for the clean-up.
    virtual void hide_edge() = 0;
    // A fresh copy of the settings.
    virtual ScrollSettings settings() = 0;
    // The status window's outer size, made first when missing; none when it
    // cannot be made or measured (the capture then goes on without it).
    virtual std::optional<ScreenSize> status_window_size() = 0;
    virtual std::vector<Region> monitors() = 0;
    virtual std::optional<ScreenSize> screen_size() = 0;
    // Moves the status window there and shows it; `place` also says where
    // the page's card hugs, which the progress events carry from now on.
    virtual void show_status_window(const PillPlace& place) = 0;
    virtual void progress(std::string_view phase, std::int32_t count, std::uint32_t height) = 0;
    // Where the pointer was, for the clean-up to put it back.
    virtual void save_cursor(std::optional<ScreenPoint> at) = 0;
    virtual void deliver(RgbaImage image) = 0;
};

void run_scroll_capture(CaptureHost& host, ScrollDesk& desk, const commands::ScrollControls& controls,
    const ScrollLog& log, const Region& region, PillCorner corner);

}
