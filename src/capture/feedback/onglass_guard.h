#pragma once

// The on-glass composite guard: a helper window made hidden ahead of use
// shows its first frame late unless it has been shown once since. The guard
// shows it for 150 ms where nobody sees it, then hides it again; it gives up
// as soon as the window is needed for real or a region session begins, and
// stays away while the clip popup is open.

#include "capture/feedback/feedback_windows.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::capture {

enum class OnglassResult : std::uint8_t {
    composited = 0,
    held = 1,   // skipped: the clip popup is open
    in_use = 2, // skipped or aborted: the window is needed, or a session started
};

// Left, top, right and bottom edges in physical pixels.
using OnglassRect = platform::ScreenEdges;

// What the main thread's hide step answers.
struct OnglassHideReply {
    bool hidden = false; // the window was not in use and is hidden
    bool held = false;   // the show step found the guard held
};

// The window operations of one guard run. `show_aside` and `hide` run on the
// main thread only, through `post` and `call`; the others on the worker.
class OnglassWindow {
public:
    virtual ~OnglassWindow() = default;
    // Takes the window off the screen without its toolkit's hide; answers
    // its native handle, none when it has none (then nothing was cloaked).
    virtual std::optional<std::uint64_t> cloak() = 0;
    virtual void uncloak(std::uint64_t native) = 0;
    // To where the run shows it, where nobody sees it, without activating it.
    virtual void move_aside() = 0;
    // The window's rectangle, none when it cannot be read.
    virtual std::optional<OnglassRect> rect(std::uint64_t native) = 0;
    // Whether `r` is where `move_aside` puts the window.
    virtual bool aside(const OnglassRect& r) const = 0;
    // Main thread: shows the window without the focus where `move_aside`
    // puts it; does nothing once `restore` ran (a late step of a run that
    // gave up).
    virtual void show_aside() = 0;
    // Main thread: hidden, and whole again for its next show.
    virtual void hide() = 0;
    // The run is over: the window shows whole at its next show. Called on
    // every way out of a run that reached the cloak.
    virtual void restore() = 0;
    // Runs `step` on the main thread without waiting.
    virtual void post(std::function<void()> step) = 0;
    // Runs `step` on the main thread and waits at most `bound` for its
    // answer; none when it did not answer in time.
    virtual std::optional<OnglassHideReply> call(
        std::function<OnglassHideReply()> step, std::chrono::milliseconds bound) = 0;
};

struct OnglassSeams {
    // The worker's wait; false when the program stops meanwhile (the guard
    // then gives up as when the window is needed).
    std::function<bool(std::chrono::milliseconds)> sleep;
    // The region session's recency rule (started under 30 s ago, or its
    // overlay seen visible under 3 s ago).
    std::function<bool()> session_recent;
    std::function<void(std::string_view line)> log; // the diagnostic log
};

// One run for the window, with `label` ("[overlay-prewarm]" and the like)
// at the head of each log line. `in_use` and `held` are called on the worker
// and on the main thread, so they must be thread-safe; empty ones answer
// false. Worker threads only: blocks for about 0.2 to 0.9 s. Never leaves
// the window cloaked; does not stamp the last composition (its callers do).
OnglassResult onglass_guard(const std::shared_ptr<OnglassWindow>& window, const OnglassSeams& seams,
    std::string_view label, const std::function<bool()>& in_use, const std::function<bool()>& held);

// The shell's window `label`, cloaked and measured through the window
// manager. Both must outlive the returned object, which the main-thread
// steps of a run keep alive until they have run.
// The window is shown parked off every screen, as the warm-ups show it, its
// outline cut to nothing (`shape`; without one it is only parked): what
// makes its next first frame quick is its page's engine seeing its window
// shown once, which needs no pixel of it on a screen. On X11 a window shown
// where a screen shows it is the window manager's to frame and list on a
// taskbar, and a compositor draws its shadow, so even a 2×2 outline at the
// desktop's corner would be a window the user sees come and go; one off
// every screen the window manager never takes (the shell leaves it to the
// X server alone).
// A run that ends while `taken` answers true (another owner has the window
// now, any thread) leaves the outline to `hand_over` rather than making the
// window whole; either empty: always whole.
// With `keep_size` the window is parked at the size it has, otherwise at
// 2×2: a window that takes its next owner's size while hidden (the overlay,
// screen-sized) keeps its page laid out at that size, so neither a warm-up
// after the run nor an owner taking it during the run has to lay it out
// again.
std::shared_ptr<OnglassWindow> shell_onglass_window(shell::Shell& shell, platform::WindowManager& manager,
    platform::WindowShape* shape, std::string label, std::function<bool()> taken = {},
    std::function<void(std::uint64_t)> hand_over = {}, bool keep_size = false);


}
