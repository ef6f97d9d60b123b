#pragma once

// The small process-wide records every recording start shares: the start
// slot (one start, countdown or standby at a time, each start owning a
// token), the count of teardowns in progress and the throttle of the
// still-saving notification.
//
// All members are thread-safe; each takes its own lock for a read or write
// only, never across a wait.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace orvane::recorder {

enum class StartPhase {
    idle,
    starting,
    standby,
};

class StartSlot {
public:
    // `claim_start`: from idle, a new token (never 0) and the phase starting
    // with no stop requested; none when the slot is not idle.
    std::optional<std::uint64_t> claim();
    // `release_start`: starting with `token` becomes idle; anything else
    // (a lost or superseded start) changes nothing.
    void release(std::uint64_t token);
    // `stop_if_requested`'s slot half: starting with `token` becomes idle;
    // answers whether a stop was requested meanwhile (false for a token that
    // no longer owns the slot).
    bool finish(std::uint64_t token);
    // A stop or cancel while starting: the start ends at its next check.
    // Answers the phase found (the slot is changed only when starting).
    StartPhase request_stop();
    // `stop_during_start`: starting with `token` and a stop requested.
    bool stop_requested(std::uint64_t token) const;
    // Starting with `token` becomes standby, or idle when a stop was
    // requested; answers whether the standby phase was entered.
    bool enter_standby(std::uint64_t token);
    // From standby: a new token and the phase starting; none otherwise.
    std::optional<std::uint64_t> leave_standby_for_start();
    // From standby to idle; answers whether the slot was in standby.
    bool cancel_standby();
    StartPhase phase() const;
    // Whether a start, countdown or standby is under way; true while another
    // thread holds the lock (never waits).
    bool busy_now() const;

    // Teardowns in progress (a standby left, a start aborted, a session
    // stopped); never below 0.
    void begin_cleanup();
    void end_cleanup();
    int cleanups() const;
    // The exit's reset: idle, no teardown counted.
    void reset();

private:
    std::uint64_t next_token();

    mutable std::mutex m_mutex;
    StartPhase m_phase = StartPhase::idle;
    bool m_stop_requested = false;
    std::uint64_t m_token = 0;
    std::uint64_t m_counter = 0;
    int m_cleanups = 0;
};

// Releases its start's token on every way out, an exception included, unless
// the start handed the slot on (to standby, or to the session's check).
class StartClaim {
public:
    StartClaim(StartSlot& slot, std::uint64_t token)
        : m_slot(&slot)
        , m_token(token)
    {
    }
    StartClaim(StartClaim&& other) noexcept
        : m_slot(std::exchange(other.m_slot, nullptr))
        , m_token(other.m_token)
    {
    }
    StartClaim(const StartClaim&) = delete;
    StartClaim& operator=(const StartClaim&) = delete;
    StartClaim& operator=(StartClaim&&) = delete;
    ~StartClaim()
    {
        if (m_slot)
            m_slot->release(m_token);
    }
    std::uint64_t token() const { return m_token; }
    void hand_on() { m_slot = nullptr; }

private:
    StartSlot* m_slot;
    std::uint64_t m_token;
};

// Counts one teardown for its lifetime.
class CleanupMark {
public:
    explicit CleanupMark(StartSlot& slot)
        : m_slot(slot)
    {
        m_slot.begin_cleanup();
    }
    CleanupMark(const CleanupMark&) = delete;
    CleanupMark& operator=(const CleanupMark&) = delete;
    ~CleanupMark() { m_slot.end_cleanup(); }

private:
    StartSlot& m_slot;
};

using SteadyNow = std::function<std::chrono::steady_clock::time_point()>;

// `wait_previous_cleanup`: true at once when no teardown runs; otherwise
// polls every 10 ms up to `limit` and logs which way it ended ("video
// {label}: ..."). `now` and `sleep` are the clock (empty: the real one).
bool wait_previous_cleanup(const StartSlot& slot, std::string_view label,
    const std::function<void(std::string_view)>& log,
    std::chrono::milliseconds limit = std::chrono::seconds(1), SteadyNow now = {},
    std::function<void(std::chrono::milliseconds)> sleep = {});

// The still-saving notification is shown at most once in 5 s.
class NoticeThrottle {
public:
    explicit NoticeThrottle(SteadyNow now = {});
    // True (and the instant noted) when none was shown in the last 5 s.
    bool due();

private:
    SteadyNow m_now;
    std::mutex m_mutex;
    std::optional<std::chrono::steady_clock::time_point> m_shown;
};

}
