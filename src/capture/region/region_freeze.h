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
#include <memory>
#include <optional>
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

// The screen a freeze grabs and lists. The freeze thread's calls, but for
// `windows`, which runs on a thread beside the grab.
class FreezeScreen {
public:
    virtual ~FreezeScreen() = default;
    // The session rectangle: the union of all monitors (or none).
    virtual std::optional<platform::ScreenBox> session_rect() = 0;
    // Fails when the screen cannot be read.
    virtual std::expected<RgbaImage, std::string> grab_desktop_composite() = 0;
    // Frozen sessions only: takes the warm captures, composes `rect` from
    // their frames and stops them, whatever the composite gave.
    virtual WarmGrab warm_grab(platform::ScreenBox rect) = 0;
    // Replaces the black monitor areas of a warm composite of `rect` with a
    // grab of that monitor.
    virtual void heal_black_monitors(RgbaImage& image, platform::ScreenBox rect) = 0;
    // The cached safe-capture setting (only a log line depends on it).
    virtual bool safe_capture() = 0;
    // Top-level windows of other programs, topmost first, desktop coordinates.
    virtual std::vector<SnapWindow> windows() = 0;
    virtual std::vector<platform::ScreenBox> monitors() = 0;
    // Readies the memory a grab of `rect` is about to fill, while the grab
    // waits for the screen.
    virtual void prepare_grab(platform::ScreenBox) { }
};

// Where the frozen frame goes: the freeze window and the overlay page's copy.
class FrozenFrameCopies {
public:
    virtual ~FrozenFrameCopies() = default;
    // Readies the memory the copies of a frame of `rect`'s size go through
    // (the freeze window's only when `freeze`), while the grab runs.
    virtual void prepare(platform::ScreenBox, bool /*freeze*/) { }
    // Posts a copy of the frame to the freeze window at `rect`; no wait for
    // the window.
    virtual void freeze_window_show(const RgbaImage& frame, platform::ScreenBox rect) = 0;
    // Makes the overlay page's shared copy of the frame (its fast road to
    // the page), on a thread beside the freeze window's copy; what it
    // answers hands that copy to the page under the image's number, and runs
    // right before each `frozen-image-ready`, so the page holds the pixels
    // when it hears the event. An empty answer: the page fetches the pixels
    // over the app scheme.
    virtual std::function<void(std::uint64_t number)> share_pixels(const RgbaImage& frame) = 0;
    // Whether the freeze window shows the last frame posted.
    virtual bool freeze_shown() = 0;
};

// The overlay window and page a freeze places and tells.
class FreezeOverlay {
public:
    virtual ~FreezeOverlay() = default;
    virtual OverlayOptions overlay_options() = 0;
    // Whether the overlay page listens for the event.
    virtual bool overlay_page_ready() = 0;
    // Tells the page where the pointer is on the session rectangle, right
    // after the session's event, when it is there: a window that comes up
    // under a pointer at rest hears of it only from the pointer's next move,
    // and the page's first frame is to hold the guides and the loupe.
    virtual void tell_page_pointer(platform::ScreenBox rect) = 0;
    // Cuts the overlay off glass until its page reports the session's frame
    // (main thread, no wait), before any other window step: a window the
    // warm-up left mapped would show its last frame at the session's size.
    // Nothing is cut once session `seq` has ended.
    virtual void cloak_first_frame(std::uint64_t seq) = 0;
    // Shows and places the overlay on the session rectangle (main thread, no
    // wait), unless session `seq` has ended by the time the main thread runs it.
    virtual void overlay_after_show(platform::ScreenBox rect, std::uint64_t seq) = 0;
    // Hides the overlay and shows and places it anew (main thread, no wait),
    // under the same condition.
    virtual void overlay_show_again(platform::ScreenBox rect, std::uint64_t seq) = 0;
    // The safe-mode stages' window steps, each posted to the main thread
    // without waiting: the size and position (levels 2 and 3), the
    // always-on-top pulse (levels 0 to 2) and the topmost band (level 3).
    // The band shows the overlay, so it too is left out once session `seq`
    // has ended: an end on the main thread (a video region confirmed there)
    // runs between the posted steps, and a show after its hide would leave
    // the overlay on every monitor.
    virtual void set_overlay_geometry(platform::ScreenBox rect) = 0;
    virtual void overlay_topmost_pulse() = 0;
    virtual void overlay_to_topmost_band(std::uint64_t seq) = 0;
    // Arms the session watchdog for the generation (it runs detached).
    virtual void spawn_session_watchdog(std::uint64_t generation) = 0;
};

// What a freeze thread is given. The peers are set before a session can
// start; `stderr_line` may be empty.
struct FreezeThreadSeams {
    std::shared_ptr<FreezeScreen> screen;
    std::shared_ptr<FrozenFrameCopies> frames;
    std::shared_ptr<FreezeOverlay> overlay;
    std::function<void(std::string_view)> stderr_line;
    // The seam stick: whether the settings want it, read as the freeze
    // begins, and its start over the monitors once the page has the image.
    // Either empty: no seam stick.
    std::function<bool()> seam_stick_wanted;
    std::function<void()> start_seam_stick;
};

// Runs on its own thread; every outcome is a side effect.
void freeze_capture_thread(RegionSessions& sessions, const FreezeThreadSeams& seams, FreezeRequest request);

}
