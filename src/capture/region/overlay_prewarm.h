#pragma once

// The overlay's warm-up: the region overlay is made ahead of the first
// session, shown once parked off every screen so that its page has painted
// and the window has been mapped, then hidden where a session will show it.
// A user may start a capture at any moment meanwhile, so every step looks
// whether a region session began and then leaves the window alone ("hands
// off"). A window manager may also pull the parked window onto a screen;
// the warm-up watches for that and parks it again.

#include "capture/feedback/feedback_windows.h"
#include "capture/feedback/onglass_guard.h"
#include "capture/region/first_frame_cloak.h"
#include "platform/clock.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::capture {

class RegionSessions;
struct FreezeThreadSeams;

// A parked window whose right edge is here or further right shows on a screen.
inline constexpr std::int32_t prewarm_leak_right = -999;

// Left, top, right and bottom edges in physical pixels.
using PrewarmRect = platform::ScreenEdges;

// The overlay's window operations, every error ignored. Worker threads,
// except that `show_parked_2x2` only posts its step to the main thread.
class PrewarmWindow {
public:
    virtual ~PrewarmWindow() = default;
    // Keeps the window off glass for the warm-up; answers whether there was
    // a native window to do it with (then `uncloak` undoes it).
    virtual bool cloak() = 0;
    virtual void uncloak() = 0;
    // To (x, y) at width×height physical pixels, without activating it.
    virtual void move_no_activate(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height) = 0;
    // Posts the show: the window shows itself without the focus, then is
    // parked again at 2×2.
    virtual void show_parked_2x2() = 0;
    // The window's rectangle; none without a native window or when it
    // cannot be read.
    virtual std::optional<PrewarmRect> rect() = 0;
    // Hidden through the toolkit's event loop, then natively as well.
    virtual void hide() = 0;
};

// The overlay, the region sessions and the screen, as the warm-up asks for
// them. Worker threads.
class OverlayPrewarmHost {
public:
    virtual ~OverlayPrewarmHost() = default;
    // The region session's recency rule: true while a session is current or
    // just ended.
    virtual bool session_recent() = 0;
    // Creates the overlay window when missing, hidden; fails with the
    // creation error.
    virtual std::expected<void, std::string> create_overlay() = 0;
    // The overlay window, none when it does not exist.
    virtual std::shared_ptr<PrewarmWindow> window() = 0;
    // The union of all monitors, else none.
    virtual std::optional<platform::ScreenRect> monitors_union() = 0;
    // The primary output's size, else none.
    virtual std::optional<std::pair<std::uint32_t, std::uint32_t>> primary_size() = 0;
    // The overlay page listens for its events.
    virtual bool page_ready() = 0;
    // True while the warm-up may have the window shown, false once it let go.
    virtual void warming(bool on) = 0;
};

struct PrewarmSeams {
    // Never null.
    std::shared_ptr<OverlayPrewarmHost> host;
    // The worker's wait; false when the program is ending (the warm-up then
    // stops where it is).
    std::function<bool(std::chrono::milliseconds)> sleep;
    std::function<void(std::string_view)> log;         // the geometry log
    std::function<void(std::string_view)> stderr_line; // the standard error stream
};

// Watches the parked window for `duration` in 25 ms steps: each time its
// right edge is at −999 or more it is parked again at width×height, the
// first time with a "DRIFT" line. Returns at once when a region session
// starts, or when the program is ending.
void watch_prewarm_drift(PrewarmWindow& window, const PrewarmSeams& seams, std::int32_t width, std::int32_t height,
    std::chrono::milliseconds duration, std::string_view label);

// One look at the parked window: logs where it is, and parks it again when
// it has leaked onto a screen.
void check_prewarm_leak(
    PrewarmWindow& window, const PrewarmSeams& seams, std::int32_t width, std::int32_t height, std::string_view label);

// The whole warm-up. Worker threads only: blocks about 1.2 s with a page
// ready at once, about 5.2 s at most. Succeeds also when it gave up for a
// session (the session owns the window then); fails with the creation error.
std::expected<void, std::string> prewarm_overlay(const PrewarmSeams& seams);

// The warm-up's steps on the shell's window labelled "overlay". Each runs on
// the main thread and first asks `hands_off` there: once it answers true (a
// region session owns the window) no step moves, shows or hides the window,
// not even one the warm-up decided on before the session began, and the
// uncloak leaves the window's outline to `hand_over` (empty: made whole).
std::shared_ptr<PrewarmWindow> shell_prewarm_window(shell::Shell& shell, platform::WindowManager& manager,
    platform::WindowShape* shape, std::function<bool()> hands_off, std::function<void(std::uint64_t)> hand_over = {});

// The seams over the shell's window labelled "overlay", the region sessions
// and the screen. Everything outlives the seams. `sleep` is the start-up
// jobs' wait; empty: the sessions' clock, which never ends early.
// `shape` cuts the window's outline while it is shown; none: not cloaked.
// A session that takes the window from the warm-up keeps it cut until its
// frame is painted (`first_frame`).
PrewarmSeams shell_prewarm_seams(shell::Shell& shell, platform::WindowManager& manager, platform::WindowShape* shape,
    platform::ScreenGrab& screen, RegionSessions& sessions, const FreezeThreadSeams& freeze,
    std::shared_ptr<FirstFrameCloak> first_frame, std::function<bool(std::chrono::milliseconds)> sleep = {});

// The overlay's composition renewed before a session that found it stale:
// one guard run over the window labelled "overlay" (when it exists and no
// session is recent), in use while a session is recent and held while the
// clip popup is shown; stamps `last_onglass_composite_ms` after the run,
// whatever its result. A session that began meanwhile gets the window cut
// until its frame is painted (`first_frame`). `clock` gives the guard's
// waits. A run that composed the window leaves it hidden where and as
// large as it was before, as the warm-up leaves it, so no warm-up has to
// follow. Answers the guard's result; `in_use` when it did not run. Worker
// threads only.
OnglassResult refresh_overlay_onglass(shell::Shell& shell, platform::WindowManager& manager,
    platform::WindowShape* shape, RegionSessions& sessions,
    const std::shared_ptr<FirstFrameCloak>& first_frame, platform::Clock& clock);
}
