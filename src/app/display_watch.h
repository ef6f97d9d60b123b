#pragma once

// The watch over displays, the compositor, sleep and the session lock. A
// change of the monitors (the server's notice, the counterpart of a
// display-change message) invalidates the grab session, asks for the edge
// launcher's re-wake and a soft heal, and 12 s later lets the display policy
// decide whether it looked like a driver reset. The thread
// "ov-display-watch" compares the display signature at each such notice and
// every 10 s, settles a change over three equal samples 2 s apart, waits up
// to 30 s for a monitor that went away to come back, and requests a hard heal
// when the configuration really changed; every 10 s it also looks for a
// compositor that restarted and runs the canary. Between those it sleeps. Sleep locks the session's secrets and invalidates the grab
// session; the wake asks for the re-wake and a soft heal. The policy acts at
// most once per interval and tells the user, once per 30 minutes, when resets
// repeat. Every line goes to the diagnostic log.

#include "base/display_generation.h"
#include "base/threads.h"
#include "platform/display_changes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

struct DisplayWatchSeams {
    std::function<std::uint64_t()> now_ms;
    base::Sleeper sleep; // false: the program stops, the loop ends
    // The rest between looks, which a notice ends (after `nudge`); false:
    // the program stops. Without it the watch sleeps through the rest.
    base::Waiter wait;
    std::function<void()> nudge;
    std::function<void(std::function<void()>)> spawn; // the policy's short thread
    std::function<std::string()> signature;
    // The compositor's identity (its selection owner); none without one.
    std::function<std::optional<std::uint64_t>()> compositor;
    std::function<void()> invalidate_session;
    std::function<void()> edge_rewake;
    std::function<void()> soft_heal;
    std::function<void()> hard_heal;
    std::function<void(std::string_view reason)> canary;
    std::function<void(std::string_view reason)> session_locked;
    std::function<void(std::string_view title, std::string_view body)> notify;
    // Whether the user keeps secrets that a sleep or a lock would lock (a
    // vault); a watch that cannot see either matters only then. Empty: it
    // always matters. May read a file.
    std::function<bool()> secrets_kept;
    // The interface's language; none until the settings are loaded, which
    // is after the watches start.
    std::function<std::optional<bool>()> english;
    std::function<void(std::string_view)> log;
    // Where the changes are counted for the rebuild passes; null: a count
    // of the watch's own.
    base::DisplayGeneration* generation = nullptr;
};

// Thread-safe; lives as long as the application.
class DisplayWatch {
public:
    explicit DisplayWatch(DisplayWatchSeams seams);

    // The server's notice of a monitor change. The notice's thread; quick.
    void display_changed();
    void power_changed(platform::PowerEvent event);
    // A power watch that could not start: logged, and the user told once,
    // in the interface's language, when there are secrets it would have
    // locked: a failure at start is told on a short thread once the settings
    // say which (at most 60 s later).
    void power_watch_failed(std::string_view why);
    // The body of "ov-display-watch": 15 s, the baseline, then a look at
    // each notice and every 10 s until the sleep answers false.
    void poll_loop();
    // The policy: a hard heal unless it acted less than `min_interval_ms`
    // ago (a compositor restart since then lifts the limit).
    bool apply_policy(std::string_view reason, std::uint64_t min_interval_ms);

    std::uint64_t generation() const { return m_generation.count.load(); }
    std::string baseline() const;

private:
    void log(std::string_view line) const;
    std::uint64_t now() const;
    bool sleep(std::chrono::milliseconds pause) const;
    // Until a notice or the end of `pause`; false: the program stops.
    bool rest(std::chrono::milliseconds pause) const;
    std::optional<bool> language() const;
    std::string signature() const;
    void policy_thread(const std::string& before, const std::string& at_notice);
    void notify_issue();
    void check_compositor(std::optional<std::uint64_t>& baseline);
    // One change seen by the poll: settles it and acts.
    void settle_change();

    DisplayWatchSeams m_seams;
    std::atomic<std::uint64_t> m_last_change_ms { 0 }, m_last_power_ms { 0 }, m_last_compositor_restart_ms { 0 },
        m_last_policy_ms { 0 }, m_last_notice_ms { 0 };
    base::DisplayGeneration m_own_generation;
    base::DisplayGeneration& m_generation;
    std::atomic<bool> m_policy_pending { false };
    std::atomic<bool> m_noticed { false }; // a notice the loop has not looked at
    std::atomic<bool> m_power_failure_told { false };
    mutable std::mutex m_mutex;
    std::string m_baseline;
};

// The number of displays in a signature (its "[" count). Pure.
std::size_t display_count(std::string_view signature);

}
