#pragma once

// Keeping the program's main window and video editor out of a recording.
// X11 has no flag that leaves a window out of what the screen shows, and a
// recording cannot hide a window for each frame as a screenshot does, so
// while a recording or replay session runs these windows are kept off the
// recorded area: a window over it is moved aside to where it stays on
// screen (another part of the monitor, another monitor), or hidden when no
// monitor has room; when the session ends each is put back where it stood.
// Every show of these windows goes through `exclude_window_from_capture`,
// so one shown during a session is placed aside before it maps (or kept
// hidden), and checked once more on the main thread after it mapped; the
// session's recheck catches whatever else brought one over the area. The
// recording's HUD and frame keep out by their own placement.

#include "platform/screen_grab.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvane::recorder {

// Where a window with the bounds `window` stands aside of `area`: the
// nearest position on one of `monitors` at which it lies wholly on that
// monitor and does not touch the area. None when no monitor has room. Pure.
std::optional<platform::ScreenRect> aside_spot(const platform::ScreenRect& window, const platform::ScreenRect& area,
    const std::vector<platform::ScreenRect>& monitors);

// Whether two rectangles share a pixel. Pure.
bool overlaps(const platform::ScreenRect& a, const platform::ScreenRect& b);

// How a window about to be shown is shown: as it stands (no session, its
// place unknown, or off the area), moved to `spot` first, or not at all
// (kept hidden until the session ends). Pure.
struct ShowPlan {
    enum class Kind { as_is, aside, kept_hidden };
    Kind kind = Kind::as_is;
    std::optional<platform::ScreenRect> spot;
};
ShowPlan plan_show(const std::optional<platform::ScreenRect>& area, const std::optional<platform::ScreenRect>& window,
    const std::vector<platform::ScreenRect>& monitors);

// What the exclusion does to the windows, by label; each call may block for
// a moment (the toolkit's main thread). Members left empty do nothing.
struct ExcludedWindows {
    // The window's outer bounds while it is shown; none when it is missing,
    // hidden or minimised.
    std::function<std::optional<platform::ScreenRect>(std::string_view label)> shown_bounds;
    // Where the window stands, or maps when it is shown next; none when it
    // is missing. Called on the main thread.
    std::function<std::optional<platform::ScreenRect>(std::string_view label)> placed_bounds;
    // Moves the window's outer top-left corner to (x, y).
    std::function<void(std::string_view label, std::int32_t x, std::int32_t y)> move;
    std::function<void(std::string_view label)> hide;
    // Waits, at most `bound`, until the hidden window and the window
    // manager's frame round it are off the screen and what they covered has
    // repainted; false when that was not seen or cannot be watched. The
    // toolkit's own answer comes at once, before the server unmapped them.
    std::function<bool(std::string_view label, std::chrono::milliseconds bound)> wait_off_glass;
    // Shows it again without taking the focus.
    std::function<void(std::string_view label)> show;
    // Waits, at most `bound`, until the window manager has taken the shown
    // window in and placed it; false when that was not seen.
    std::function<bool(std::string_view label, std::chrono::milliseconds bound)> wait_placed;
    std::function<std::vector<platform::ScreenRect>()> monitors;
    std::function<void(std::string_view line)> log; // the diagnostic log
    // Queues a task for the main thread, after what it runs now; empty: the
    // check after a show is left to the session's recheck.
    std::function<void(std::function<void()>)> post_to_main;
    // How long a window may take to leave the area (the window manager
    // moves it in its own time) before the recording goes on regardless.
    std::chrono::milliseconds settle { 1000 };
};

// The windows a session keeps out, in the order they are handled.
inline constexpr std::string_view excluded_labels[] = { "main", "video-editor" };

// Any thread; one switch or recheck at a time. A show never waits for a
// switch or a recheck in progress, so the main thread is never held.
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

    // How the system shows `label`: outside a session `show` runs as it is;
    // during one the window is first placed aside when its place lies over
    // the area, or `show` does not run at all when no monitor has room (the
    // window then comes back when the session ends). After a show, the
    // window is checked once more on the main thread, once it has mapped
    // where the window manager put it. Main thread (`show` does window
    // work); returns whether `show` ran.
    bool exclude_window_from_capture(std::string_view label, const std::function<void()>& show);
    // The show of a window the user asked for by name (a second start of
    // the program): as above, but where no monitor has room beside the area
    // the window shows over it rather than not at all, and the switch, its
    // rechecks and later shows leave it there until the session ends; the recording then
    // pictures it, where the user would otherwise have no way to the window.
    // Main thread; `show` always runs.
    void show_over_capture(std::string_view label, const std::function<void()>& show);

private:
    struct Kept {
        std::string label;
        platform::ScreenRect stood; // where the window stood before
        std::optional<platform::ScreenRect> moved_to; // none: hidden
        // It stood on the screen, so its place is the user's to keep; a show
        // withheld by the session has only the place it would have mapped at.
        bool was_shown = false;
    };
    std::optional<platform::ScreenRect> area() const;
    // How `label` is shown now, and the bounds it was planned from. Main thread.
    std::pair<ShowPlan, std::optional<platform::ScreenRect>> plan_for(
        std::string_view label, const std::optional<platform::ScreenRect>& area) const;
    bool shown_over(std::string_view label) const;
    // Moves the window aside or hides it when it lies over `area`; with
    // `wait`, until it has left (never on the main thread).
    void keep_out(std::string_view label, std::string_view when, const platform::ScreenRect& area, bool wait);
    // Notes what was done to a window; one kept before keeps where it first
    // stood. False, noting nothing, once the switch went off meanwhile.
    bool note_kept(std::string_view label, const platform::ScreenRect& stood,
        const std::optional<platform::ScreenRect>& moved_to, bool was_shown);
    // Waits, within the settle bound, until the window no longer lies over
    // the area; a `hidden` one until it is off the screen.
    void wait_until_off(std::string_view label, const platform::ScreenRect& area, bool hidden) const;
    void put_back(const Kept& kept);
    void show_where_it_stood(const Kept& kept);
    void log(std::string_view line) const;

    ExcludedWindows m_windows;
    // Held through a switch or a recheck, which wait for the main thread;
    // never taken on it.
    std::mutex m_switch_mutex;
    // Held only to read or change the members below.
    mutable std::mutex m_mutex;
    std::optional<platform::ScreenRect> m_area;
    std::vector<Kept> m_kept;
    // Shown over the area at the user's asking, for the rest of the session.
    std::vector<std::string> m_shown_over;
};

}
