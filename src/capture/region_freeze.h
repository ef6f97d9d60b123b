#pragma once

// The freeze thread of a region session: grabs the session rectangle once,
// hands a copy to the freeze window, fills the store, collects the window
// and monitor lists, tells the overlay page (`frozen-image-ready`), waits
// for the freeze window, then places the overlay and arms the watchdog. A
// page that reports ready only after the 6 s wait is told again then.

#include "capture/frozen_image.h"
#include "capture/region_session.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace orvane::capture {

struct FreezeThreadSeams {
    // The session rectangle: the union of all monitors (or none).
    std::function<std::optional<IntRect>()> session_rect;
    std::function<std::expected<RgbaImage, std::string>()> grab_desktop_composite;
    // Posts a copy of the frame to the freeze window at `rect`.
    std::function<void(RgbaImage frame, IntRect rect)> freeze_window_show;
    // Whether the freeze window shows the last frame posted.
    std::function<bool()> freeze_shown;
    // Top-level windows of other programs, topmost first, desktop coordinates.
    std::function<std::vector<SnapWindow>()> windows;
    std::function<std::vector<IntRect>()> monitors;
    std::function<OverlayOptions()> overlay_options;
    // Shows and places the overlay on the session rectangle (main thread, no wait).
    std::function<void(IntRect rect)> overlay_after_show;
    // Arms the session watchdog for the generation.
    std::function<void(std::uint64_t generation)> spawn_session_watchdog;
    std::function<void(std::string_view)> stderr_line;
    // Whether the overlay page listens for the event; unset: the sessions' flag.
    std::function<bool()> overlay_page_ready;
};

// Runs on its own thread; every outcome is a side effect.
void freeze_capture_thread(RegionSessions& sessions, const FreezeThreadSeams& seams, FreezeRequest request);

}
