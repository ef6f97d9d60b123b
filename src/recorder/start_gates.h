#pragma once

// The ways into a recording and the gates every start passes, in this
// order: the setting, a recording that already exists, the refusal while the
// previous recording is still being saved, the claim of the start slot and
// the wait for the previous session's teardown. A full-screen start then
// runs the session start on its caller's thread; a region start goes on on a
// thread of its own, into a countdown, a standby or straight to the session.
//
// Thread-safe: the commands, the hotkeys, the tray and the start threads
// call it from their threads; the start slot decides every race.

#include "commands/events.h"
#include "platform/notifications.h"
#include "recorder/countdown_standby.h"
#include "recorder/recorder.h"
#include "recorder/start_slot.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::recorder {

// The settings the gates read, at each start.
struct StartSettings {
    bool capture_enabled = true;
    bool manual_start = true;
    bool english = false;
};

// The session the gates start and stop: the Recorder's, or a test's.
struct SessionSeams {
    std::function<std::expected<fs::path, std::string>(const StartRequest&)> start;
    std::function<std::expected<fs::path, std::string>()> stop;
    std::function<bool()> holds; // waits for the session lock
    std::function<bool()> holds_now; // never waits; a held lock counts
    std::function<std::optional<std::chrono::steady_clock::time_point>()> saving_since;
    // The desktop area a start would record (the region fitted to its
    // monitor); empty or none: the region as asked.
    std::function<std::optional<platform::ScreenRect>(const StartRequest&)> fitted_area;
};
// The seams over `recorder`, which outlives them.
SessionSeams session_seams(Recorder& recorder);

struct StartServices {
    SessionSeams session; // every member set
    std::function<StartSettings()> settings;
    commands::EventSink* events = nullptr; // null: no events
    // The still-saving notification; empty: none.
    std::function<void(const platform::Notification&)> notify;
    StartScreen* screen = nullptr; // null: no dial, no frame, no Esc
    // Where the pointer is now; empty or none: unknown.
    std::function<std::optional<platform::DesktopPoint>()> pointer;
    // Shared with the timed capture's dial; null: the recorder's own.
    std::atomic<int>* countdown_count = nullptr;
    // The timed start's seconds, taken once (0: no countdown); and its
    // disarming at a stop or a left standby. Empty: no timer.
    std::function<std::uint32_t()> take_timer;
    std::function<void()> clear_timer;
    // Closes the region session whose region a start took: the overlay and
    // the frozen screen go before anything is recorded. Empty: nothing.
    std::function<void()> close_region_session;
    // Waits until the region session's overlay and frozen screen, which a
    // region start closes, are off the screen, so that nothing records
    // them; false when that could not be seen. Empty: not watched.
    std::function<bool()> region_session_gone;
    // The sound opened ahead of a recording while a standby waits or a
    // countdown runs (`phase` "standby" or "countdown"; the session start
    // takes it), and dropped when no recording follows. Return at once;
    // empty: nothing is opened ahead.
    std::function<void(std::string_view phase)> prewarm_audio;
    std::function<void()> drop_prewarmed_audio;
    std::function<void(std::string_view)> log; // the diagnostic log
    std::function<void(std::string_view)> error_line; // standard error
    SteadyNow now;
    std::function<void(std::chrono::milliseconds)> sleep;
    // Before a region start looks at the slot again, the overlay's hide
    // settles for this long when its going could not be seen.
    std::chrono::milliseconds region_delay { 150 };
    // A standby left alone this long is cancelled.
    std::chrono::milliseconds standby_limit { std::chrono::seconds(600) };
};

class RecordingStarts {
public:
    explicit RecordingStarts(StartServices services);
    // Waits for the start threads it began.
    ~RecordingStarts();

    // `video_start`: the output path, or an empty text when the start waits
    // behind a teardown (it then runs on a thread of its own). Without a
    // monitor number, the monitor under `pointer` when one is given.
    std::expected<std::string, std::string> start_fullscreen(
        std::optional<std::size_t> monitor_index, std::optional<platform::DesktopPoint> pointer = std::nullopt);
    // `start_fullscreen_recording`: as above on the monitor under the
    // pointer; a pointer that cannot be read counts as at the origin.
    std::expected<std::string, std::string> start_fullscreen_at_pointer();
    // `start_region_recording`: the gates, then a thread of its own; the
    // region in desktop pixels, `window` the clicked window to follow.
    std::expected<void, std::string> start_region(
        platform::ScreenRect region, std::optional<std::uint64_t> window);
    // `video_standby_start`: records the standby's region as the user left
    // it. Fails with "待機していません" when nothing waits.
    std::expected<void, std::string> start_from_standby();
    // Leaves a standby, or ends a start in progress at its next check.
    void cancel_standby();
    // `stop_recording` for the user: ends a start in progress or a standby
    // (an empty path), else stops the live recording.
    std::expected<std::string, std::string> stop();

    // `recording_active`: a start, countdown, standby or session. Waits for
    // the locks it reads.
    bool active() const;
    // `video_in_use`: a countdown, a standby or a session.
    bool in_use() const;
    // `video_in_use_now`: as in_use() and a start under way; a held lock
    // counts as in use. Never waits.
    bool in_use_now() const;
    // The session alone: a recording or the replay buffer, whoever began it.
    // Waits for the session lock.
    bool session_running() const { return m_services.session.holds(); }
    bool standby_active() const { return m_standby.present(); }
    bool countdown_active() const { return m_countdown.active.load(); }
    // Remaining time of a running countdown.
    std::optional<std::chrono::milliseconds> countdown_left() const;

    // The exit's part: no start, no standby, no watcher.
    void shut_down();

    // The slot the gates share; a teardown elsewhere counts itself in it.
    StartSlot& slot() { return m_slot; }

private:
    std::expected<void, std::string> refuse_while_saving();
    std::string busy_refusal();
    std::expected<std::string, std::string> start_session(const StartRequest& request, StartClaim& claim);
    void region_thread(StartClaim claim, platform::ScreenRect region, std::optional<std::uint64_t> window,
        std::uint32_t seconds);
    void standby_thread(StartClaim claim, StandbyRegion standby);
    void enter_standby(StartClaim claim, platform::ScreenRect region, std::optional<std::uint64_t> window);
    // The plain frame around the area `request` would record.
    void show_fixed_frame(const StartRequest& request);
    void standby_watch(std::uint64_t generation);
    void abort_start(StartClaim& claim, std::string_view reason);
    void stop_if_requested(StartClaim& claim);
    bool counted_down(std::uint32_t seconds, std::uint64_t token);
    void leave_standby_display();
    void prewarm_audio(std::string_view phase) const;
    void drop_prewarmed_audio() const;
    void spawn(std::function<void()> body);
    void log(std::string_view line) const;
    void error_line(std::string_view line) const;
    std::chrono::steady_clock::time_point now() const;
    void pause(std::chrono::milliseconds d) const;

    StartServices m_services;
    StartSlot m_slot;
    StandbySlot m_standby;
    CountdownState m_countdown;
    NoticeThrottle m_busy_notice;
    std::mutex m_threads_mutex;
    std::condition_variable m_threads_done;
    int m_threads = 0;
    std::atomic<bool> m_shutting { false };
};

}
