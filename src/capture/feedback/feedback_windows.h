#pragma once

// The window operations of the capture feedback (flash, shot toast,
// countdown) in one small seam, so their threads are tested with a fake; the
// real one carries each call to the shell's main thread.

#include "base/threads.h"
#include "platform/clock.h"
#include "platform/geometry.h"
#include "platform/window_shape.h"
#include "shell/shell.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::capture {

// Any thread. A call the main thread does not answer within 1.5 s counts as
// failed (false, none, or the error "main thread did not answer in 1.5s").
class FeedbackWindows {
public:
    virtual ~FeedbackWindows() = default;
    virtual bool exists(std::string_view label) = 0;
    // Builds the window when no window has the label (then also makes it
    // click-through when asked); an existing one is kept as it is.
    virtual std::expected<void, std::string> ensure(const shell::WindowDefinition& definition, bool click_through) = 0;
    // Size, then position, in physical pixels; without activating it.
    virtual void place(std::string_view label, platform::ScreenBox box) = 0;
    // A real show: the window's outline is restored first, so a window a
    // warm-up cut is never shown invisible.
    virtual void show(std::string_view label) = 0;
    // The warm-ups show their windows parked off the screen, but a window
    // manager pulls part of a mapped window back onto it; while cloaked, the
    // window's outline is cut to nothing. A window shown for real is not cut
    // again until it is hidden.
    virtual void cloak(std::string_view label) = 0;
    // The warm-up's show: the outline stays cut (and is cut again once the
    // window has its native window).
    virtual void show_cloaked(std::string_view label) = 0;
    // Restores the outline; cheap, and harmless when it is not cut.
    virtual void uncloak(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    // Runs `steps` on the main thread after every call posted before it, and
    // only when `wanted()`, asked there, still answers true. The window calls
    // that `steps` makes run in that same turn, so no other thread's call
    // reaches the window between the question and them (a call posted on a
    // later turn, like `show_cloaked`'s second cut, runs in the turn too).
    virtual void run_if(std::function<bool()> wanted, std::function<void()> steps) = 0;
    virtual void close(std::string_view label) = 0;
    virtual bool visible(std::string_view label) = 0;
    // Its page finished loading (see `Shell::is_page_loaded`).
    virtual bool page_loaded(std::string_view label) = 0;
    virtual std::optional<platform::ScreenBox> box(std::string_view label) = 0;
    // The scale of the window's monitor; none when unknown.
    virtual std::optional<double> scale(std::string_view label) = 0;
    virtual void emit_to(std::string_view label, std::string_view event, std::string payload_json) = 0;
};

// `shape` null: nothing is ever cut (the warm-ups show as they are).
std::unique_ptr<FeedbackWindows> make_shell_feedback_windows(shell::Shell& shell, platform::WindowShape* shape = nullptr);

// Cloaks the window while it lives and uncloaks it on every way out.
class CloakScope {
public:
    CloakScope(FeedbackWindows& windows, std::string_view label);
    ~CloakScope();
    CloakScope(const CloakScope&) = delete;
    CloakScope& operator=(const CloakScope&) = delete;

private:
    FeedbackWindows& m_windows;
    std::string m_label;
};

// One wait of a feedback thread: through `sleep` (the wait of the thread
// group the feedback runs in), else through `clock`, else the system clock.
// False when the group stopped meanwhile: the thread is to end at once.
bool feedback_pause(const base::Sleeper& sleep, platform::Clock* clock, std::chrono::milliseconds duration);

// `windows->ensure`, failing with "no window layer" when there is none.
std::expected<void, std::string> ensure_window(
    FeedbackWindows* windows, const shell::WindowDefinition& definition, bool click_through);

// The helper-window options the feedback windows share: hidden, frameless,
// transparent, not resizable, no task-bar button, never focused, on top,
// painted without GPU compositing (the shell's default).
shell::WindowDefinition helper_window(std::string label, std::string url, std::string title, shell::Size size);

}
