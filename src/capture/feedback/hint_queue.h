#pragma once

// The hint toast queue: when a two-line hint may appear in the shot-toast
// window without covering a capture. Captures, toasts and recordings report
// to it; hints wait in one slot per priority (the newest wins) and a pump
// retries them every 500 ms while any waits.

#include "base/threads.h"
#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvane::capture {

struct Hint {
    std::string title;
    std::string body;
    bool shown_before = false;
    bool priority = false;
    bool os_notification = false; // also shown as a desktop notification
    bool operator==(const Hint&) const = default;
};

namespace hint_event {
    struct Show {
        Hint hint;
    };
    struct ToastDismissed { };
    struct ToastTaken { };
    struct ToastGone { };
    struct Tick { };
    struct CaptureStarted {
        std::uint64_t id = 0;
    };
    struct Finished {
        std::uint64_t id = 0;
    };
    struct VideoInUse {
        bool in_use = false;
    };
    struct JobStarted {
        std::uint64_t id = 0;
    };
}
using HintQueueEvent = std::variant<hint_event::Show, hint_event::ToastDismissed, hint_event::ToastTaken,
    hint_event::ToastGone, hint_event::Tick, hint_event::CaptureStarted, hint_event::Finished,
    hint_event::VideoInUse, hint_event::JobStarted>;

inline constexpr std::uint64_t hint_capture_expiry_ms = 30000;
inline constexpr std::uint64_t hint_job_expiry_ms = 120000;
inline constexpr std::uint64_t hint_quiet_ms = 1500;
inline constexpr std::uint64_t hint_stale_toast_ms = 20000;

// The queue's state and its one step; no lock, no clock of its own.
class HintQueue {
public:
    // Applies `event` at `now_ms`; `hold` is true while a region session or a
    // scroll capture is under way. Answers the hint to show now, if any.
    std::optional<Hint> step(const HintQueueEvent& event, std::uint64_t now_ms, bool hold);
    bool waiting() const { return m_priority_slot.has_value() || m_normal_slot.has_value(); }
    const std::optional<Hint>& on_screen() const { return m_on_screen; }
    bool toast_busy() const { return m_toast_busy; }

private:
    std::optional<Hint>& slot_of(const Hint& hint) { return hint.priority ? m_priority_slot : m_normal_slot; }
    bool blocked_normal() const { return m_video_in_use || !m_jobs.empty(); }
    std::optional<Hint> show(Hint hint, std::uint64_t now_ms);
    std::optional<Hint> show_waiting(std::uint64_t now_ms);
    void interrupt();

    struct InFlight {
        std::uint64_t id = 0;
        std::uint64_t started_ms = 0;
    };
    std::vector<InFlight> m_captures;
    std::vector<InFlight> m_jobs;
    std::optional<Hint> m_priority_slot;
    std::optional<Hint> m_normal_slot;
    std::optional<Hint> m_on_screen;
    std::uint64_t m_last_change_ms = 0;
    bool m_toast_busy = false;
    bool m_video_in_use = false;
};

// Where released hints go and what holds them back. Called on the
// producers' threads and on the pump's.
class HintHost {
public:
    virtual ~HintHost() = default;
    // A region session or scroll capture is under way.
    virtual bool hold() = 0;
    // A recording uses the video; by default none does.
    virtual bool video_in_use() { return false; }
    // Shows a released hint: the desktop notification first when it asks
    // for one, then the hint toast.
    virtual void notify(const Hint& hint) = 0;
    virtual void show_hint_toast(const Hint& hint) = 0;
};

struct HintGateSeams {
    platform::Clock* clock = nullptr; // null: the system clock
    // Never null.
    std::shared_ptr<HintHost> host;
    // Starts the pump in the feedback's thread group.
    std::function<void(std::function<void()>)> spawn;
    // The group's wait: false once it stopped, and the pump ends (empty:
    // the clock's sleep).
    base::Sleeper sleep;
    std::function<void(std::string_view line)> log;
};

// The queue behind its lock, with its producers' entry and its pump.
// Thread-safe.
class HintGate {
public:
    explicit HintGate(HintGateSeams seams);
    // The one entry point of producers.
    void request(const HintQueueEvent& event);
    bool pump_running() const { return m_pump_running.load(); }
    // One pass of the pump (tests drive it; the pump thread loops it).
    // Answers whether hints still wait.
    bool pump_pass();

private:
    std::uint64_t now_ms() const;
    // The caller's event after the video-in-use one, under the lock: the
    // hint to show now and whether hints still wait.
    std::pair<std::optional<Hint>, bool> step(const HintQueueEvent& event);
    void display(const Hint& hint, std::string_view line);
    void pump();

    HintGateSeams m_seams;
    std::mutex m_mutex;
    HintQueue m_queue;
    std::atomic<bool> m_pump_running { false };
};

}
