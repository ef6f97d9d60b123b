#pragma once

// Keeping the program's main window and video editor out of a recording.
// X11 has no flag that leaves a window out of what the screen shows, and a
// recording cannot hide a window for each frame as a screenshot does, so
// while a recording or replay session runs these windows are kept off the
// recorded area: a window over it is moved aside to where it stays on
// screen (another part of the monitor, another monitor), or hidden when no
// monitor has room; when the session ends each is put back where it stood.
// A window shown over the area during the session is caught by the
// session's recheck. The recording's HUD and frame keep out by their own
// placement.

#include "platform/screen_grab.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::recorder {

// Where a window with the bounds `window` stands aside of `area`: the
// nearest position on one of `monitors` at which it lies wholly on that
// monitor and does not touch the area. None when no monitor has room. Pure.
std::optional<platform::ScreenRect> aside_spot(const platform::ScreenRect& window, const platform::ScreenRect& area,
    const std::vector<platform::ScreenRect>& monitors);

// Whether two rectangles share a pixel. Pure.
bool overlaps(const platform::ScreenRect& a, const platform::ScreenRect& b);

// What the exclusion does to the windows, by label; each call may block for
// a moment (the toolkit's main thread). Members left empty do nothing.
struct ExcludedWindows {
    // The window's outer bounds while it is shown; none when it is missing,
    // hidden or minimised.
    std::function<std::optional<platform::ScreenRect>(std::string_view label)> shown_bounds;
    // Moves the window's outer top-left corner to (x, y).
    std::function<void(std::string_view label, std::int32_t x, std::int32_t y)> move;
    std::function<void(std::string_view label)> hide;
    // Shows it again without taking the focus.
    std::function<void(std::string_view label)> show;
    std::function<std::vector<platform::ScreenRect>()> monitors;
    std::function<void(std::string_view line)> log; // the diagnostic log
    // How long a window may take to leave the area (the window manager
    // moves it in its own time) before the recording goes on regardless.
    std::chrono::milliseconds settle { 1000 };
};

// The windows a session keeps out, in the order they are handled.
inline constexpr std::string_view excluded_labels[] = { "main", "video-editor" };

// Any thread; one switch or recheck at a time.
class CaptureExclusion {
public:
    explicit CaptureExclusion(ExcludedWindows windows);

    // The switch: with an area, the governed windows shown over it are
    // moved aside or hidden; without one, every window so kept is put back
    // (moved back unless the user moved it meanwhile, or shown again).
    void set_capture_exclusion(std::optional<platform::ScreenRect> area);
    // A governed window shown over the area since the switch (or since the
    // last recheck) is kept out as well. Nothing while the switch is off.
    void recheck();
    bool enabled() const;

private:
    struct Kept {
        std::string label;
        platform::ScreenRect stood; // where the window stood before
        std::optional<platform::ScreenRect> moved_to; // none: hidden
    };
    void keep_out(std::string_view label, std::string_view when);
    // Waits, within the settle bound, until the window no longer lies over
    // the area.
    void wait_until_off(std::string_view label) const;
    void put_back(const Kept& kept);
    void log(std::string_view line) const;

    ExcludedWindows m_windows;
    mutable std::mutex m_mutex;
    std::optional<platform::ScreenRect> m_area;
    std::vector<Kept> m_kept;
};

}
