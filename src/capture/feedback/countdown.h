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
#include <memory>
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
std::optional<platform::ScreenBox> countdown_target(const std::optional<platform::ScreenEdges>& pointer_area, double scale,
    std::optional<std::pair<std::int32_t, std::int32_t>> primary_size);

// What a timed capture asks of the rest of the program: the settings, Esc,
// the monitors, the page's paint, the main window, the region session and
// the grabs. Called on the countdown's own threads.
class CountdownHost {
public:
    virtual ~CountdownHost() = default;
    // The current settings (defaults when none are stored).
    virtual settings::AppSettings settings() = 0;
    // Esc is down now, or was pressed a moment ago.
    virtual bool esc_down() = 0;
    // The work area of the monitor under the pointer; none when unknown.
    virtual std::optional<platform::ScreenEdges> pointer_work_area() = 0;
    // The primary output's size in pixels; none when unknown.
    virtual std::optional<std::pair<std::int32_t, std::int32_t>> primary_size() = 0;
    // The page's last `countdown_painted`, Unix ms (0: never).
    virtual std::uint64_t painted_ms() = 0;
    // The region session at zero, on the frozen screen; the error says why
    // none started.
    virtual std::expected<void, std::string> start_region_session() = 0;
    // Hides the main window for the capture when shown; answers whether it did.
    virtual bool hide_main_for_capture() = 0;
    // Called only after a hide that answered true.
    virtual void restore_main_after_capture() = 0;
    // The safe-capture mode is on.
    virtual bool safe_capture() = 0;
    // A running capture of every monitor, asked for in each of the count's
    // last 700 ms; the end comes at a cancel or a failed start, whether or
    // not a begin came.
    virtual void warm_capture_begin() = 0;
    virtual void warm_capture_end() = 0;
    // After the pre-creation: the helper windows' repair after each pause
    // (they follow each other), with the reason given.
    virtual void schedule_heals(std::string reason, std::vector<std::chrono::milliseconds> pauses) = 0;
};

struct CountdownSeams {
    FeedbackWindows* windows = nullptr;
    platform::Clock* clock = nullptr;
    // Starts the countdown threads in the feedback's thread group.
    std::function<void(std::function<void()>)> spawn;
    // The group's wait: false once it stopped (empty: the clock's sleep).
    // A stop ends a running countdown as Esc does.
    base::Sleeper sleep;
    // Never null.
    std::shared_ptr<CountdownHost> host;
    std::function<void(std::string_view line)> log; // the diagnostic log
    std::function<void(std::string_view line)> error_line;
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
    void placement_watcher(platform::ScreenBox target);

private:
    std::optional<platform::ScreenBox> target() const;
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
