#pragma once

// The timed capture: a round countdown dial in the window labelled
// "countdown" near the bottom of the pointer's monitor, then a region
// session on the frozen screen at zero; Esc cancels. A freshly shown web
// window may not paint at once, so each countdown waits for the page to
// report its paint and rebuilds the window once when it does not.

#include "capture/feedback/feedback_windows.h"
#include "capture/feedback/shot_toast.h"
#include "platform/clock.h"
#include "settings/app_settings.h"
#include "shell/window_labels.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::capture {

using shell::countdown_label;

shell::WindowDefinition countdown_window_definition();

// `timer_seconds` as counted down: 0 is 1, above 60 is 60.
std::uint32_t countdown_seconds(std::uint32_t timer_seconds);

// The dial's square, 260 px (scaled), centred 24 px (scaled) above the
// bottom of the pointer monitor's work area; without one, centred 96 px
// above the bottom of the primary output; none when neither is known.
std::optional<WindowBox> countdown_target(const std::optional<AreaEdges>& pointer_area, double scale,
    std::optional<std::pair<std::int32_t, std::int32_t>> primary_size);

struct CountdownSeams {
    FeedbackWindows* windows = nullptr;
    platform::Clock* clock = nullptr;
    // Starts the countdown threads in the feedback's thread group.
    std::function<void(std::function<void()>)> spawn;
    // The group's wait: false once it stopped (empty: the clock's sleep).
    // A stop ends a running countdown as Esc does.
    base::Sleeper sleep;
    std::function<settings::AppSettings()> settings;
    // Esc is down now, or was pressed a moment ago.
    std::function<bool()> esc_down;
    std::function<std::optional<AreaEdges>()> pointer_work_area;
    std::function<std::optional<std::pair<std::int32_t, std::int32_t>>()> primary_size;
    // The page's last `countdown_painted`, Unix ms (0: never).
    std::function<std::uint64_t()> painted_ms;
    // The region session at zero, on the frozen screen.
    std::function<std::expected<void, std::string>()> start_region_session;
    // Hides the main window for the capture when shown; answers whether it did.
    std::function<bool()> hide_main_for_capture;
    std::function<void()> restore_main_after_capture;
    std::function<bool()> safe_capture;
    std::function<void()> warm_capture_begin;
    std::function<void()> warm_capture_end;
    std::function<void(std::string_view line)> log; // the diagnostic log
    std::function<void(std::string_view line)> error_line;
    // After the pre-creation: the helper windows' repair after each pause
    // (they follow each other), with the reason given; empty: none.
    std::function<void(std::string reason, std::vector<std::chrono::milliseconds> pauses)> schedule_heals;
};

// Thread-safe.
class TimedCapture {
public:
    explicit TimedCapture(CountdownSeams seams);

    // `start_timed_capture`: runs one timed capture on a thread of its own.
    void start();
    // The thread's body.
    void run();
    // Non-zero while a countdown runs: raised for the life of each timed
    // capture here and by the recorder's own countdown.
    int active() const { return m_active.load(); }
    std::atomic<int>& countdown_active() { return m_active; }

    // The window is made when missing and placed at the target.
    std::expected<void, std::string> create_window();
    // Sends `countdown-start`, shows the window and waits for its paint
    // (rebuilding it once); answers whether a countdown window is there to
    // use. `total_json` is the event's payload.
    bool paint_wait(const std::string& total_json);
    void hide_and_park();
    // Start-up: made, shown once off-screen, hidden; then the repair is
    // asked for 300, 1,800 and 7,800 ms later.
    void prewarm();
    // The window at the dial's target, without activation; false (and a
    // log line) when no target is known.
    bool place();
    // Checks 150, 750 and 2,250 ms after a show that the dial stayed at
    // `target`, putting it back once moved by more than 8 px.
    void placement_watcher(WindowBox target);

private:
    std::optional<WindowBox> target() const;
    void show_window();
    bool painted_since(std::uint64_t t0) const;
    std::uint64_t now_ms() const;
    // False once the feedback stops (and from then on).
    bool sleep(std::chrono::milliseconds d);
    bool cancelled() const;
    void log(std::string_view line) const;
    // One wait against `t0` up to `limit_ms` (counted from its rounds):
    // answers painted, escaped or neither, and the time waited.
    enum class WaitEnd { none, painted, escaped, timed_out };
    std::pair<WaitEnd, int> wait_rounds(std::uint64_t t0, int limit_ms, const std::string& payload);

    CountdownSeams m_seams;
    std::atomic<int> m_active { 0 };
    std::atomic<bool> m_stopped { false };
};

}
