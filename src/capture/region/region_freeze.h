#pragma once

// The freeze thread of a region session: grabs the session rectangle once,
// hands a copy to the freeze window, fills the store, collects the window
// and monitor lists, tells the overlay page (`frozen-image-ready`), waits
// for the freeze window, then places the overlay and arms the watchdog. A
// page that reports ready only after the 6 s wait is told again then, its
// window shown anew first.

#include "capture/region/frozen_image.h"
#include "capture/region/region_session.h"

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace orvane::capture {

// What the warm monitor captures (started ahead of a timed capture) gave the
// freeze.
struct WarmGrab {
    enum class Outcome {
        none,
        // No warm captures were published: the freeze grabs cold.
        not_ready,
        // The captures were there but none had a frame in time.
        no_frame,
        image,
    };
    Outcome outcome = Outcome::none;
    RgbaImage image; // for `image`: exactly the session rectangle
};

struct FreezeThreadSeams {
    // The session rectangle: the union of all monitors (or none).
    std::function<std::optional<IntRect>()> session_rect;
    std::function<std::expected<RgbaImage, std::string>()> grab_desktop_composite;
    // Frozen sessions only: takes the warm captures, composes `rect` from
    // their frames and stops them, whatever the composite gave.
    std::function<WarmGrab(IntRect rect)> warm_grab;
    // Replaces the black monitor areas of a warm composite of `rect` with a
    // grab of that monitor.
    std::function<void(RgbaImage& image, IntRect rect)> heal_black_monitors;
    // The cached safe-capture setting (only a log line depends on it).
    std::function<bool()> safe_capture;
    // Posts a copy of the frame to the freeze window at `rect`.
    std::function<void(RgbaImage frame, IntRect rect)> freeze_window_show;
    // Makes the overlay page's shared copy of the frame (its fast road to
    // the page); what it answers hands that copy to the page under the
    // image's number, and runs right before each `frozen-image-ready`, so the
    // page holds the pixels when it hears the event. Unset, or an empty
    // answer: the page fetches the pixels over the app scheme.
    std::function<std::function<void(std::uint64_t number)>(const RgbaImage& frame)> share_pixels;
    // Whether the freeze window shows the last frame posted.
    std::function<bool()> freeze_shown;
    // Top-level windows of other programs, topmost first, desktop coordinates.
    std::function<std::vector<SnapWindow>()> windows;
    std::function<std::vector<IntRect>()> monitors;
    std::function<OverlayOptions()> overlay_options;
    // Shows and places the overlay on the session rectangle (main thread, no wait).
    std::function<void(IntRect rect)> overlay_after_show;
    // Hides the overlay and shows and places it anew (main thread, no wait).
    std::function<void(IntRect rect)> overlay_show_again;
    // The safe-mode stages' window steps, each posted to the main thread
    // without waiting: the size and position (levels 2 and 3), the
    // always-on-top pulse (levels 0 to 2) and the topmost band (level 3).
    std::function<void(IntRect rect)> set_overlay_geometry;
    std::function<void()> overlay_topmost_pulse;
    std::function<void()> overlay_to_topmost_band;
    // Arms the session watchdog for the generation.
    std::function<void(std::uint64_t generation)> spawn_session_watchdog;
    std::function<void(std::string_view)> stderr_line;
    // Whether the overlay page listens for the event; unset: the sessions' flag.
    std::function<bool()> overlay_page_ready;
};

// Runs on its own thread; every outcome is a side effect.
void freeze_capture_thread(RegionSessions& sessions, const FreezeThreadSeams& seams, FreezeRequest request);

}
