#pragma once

// The gate every scheduled repair of the helper windows passes: a ghost
// check (hide and park a helper left on screen while nothing uses it) runs
// on the main thread only while no region session is under way, no pass
// that rebuilds the helpers holds its busy mark and the idle on-glass
// refresh is not running, so a repair never fights a capture or a rebuild.

#include "base/threads.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windowing {

// A busy mark older than this was left behind by a pass that never ended.
inline constexpr std::uint64_t heal_busy_stale_ms = 120'000;

enum class HealBegin {
    none,
    begun,   // the mark is the caller's (its token in `owner`)
    wait,    // held: the caller is the one pass that waits for it
    leave,   // held, and a pass already waits: leave it to that one
};

struct HealBeginResult {
    HealBegin outcome = HealBegin::none;
    std::uint64_t owner = 0;
};

// The busy mark of a pass that rebuilds helper windows. Thread-safe.
class HealBusy {
public:
    // Takes the mark unless a pass holds it (after the stale rule); answers
    // the pass's owner token, none when the mark is held.
    std::optional<std::uint64_t> try_begin(std::uint64_t now_ms, const std::function<void(std::string_view)>& log);
    // As `try_begin`, but a caller finding the mark held becomes its one
    // waiter, or learns that another pass already waits.
    HealBeginResult try_begin_or_wait(std::uint64_t now_ms, const std::function<void(std::string_view)>& log);
    // The waiter's look: under the same lock as the begins, whether the mark
    // is held; when it is not the waiter's claim is given up.
    bool waiter_still_busy(std::uint64_t now_ms, const std::function<void(std::string_view)>& log);
    void give_up_waiting() { m_waiter.store(false); }
    // A rebuild outside the passes (a helper rebuilt once it hid) stamps its
    // start, so that no pass begins meanwhile; false, stamping nothing, when
    // the mark is held. The stamp counts as busy for 120,000 ms at most.
    bool stamp_rebuild(std::uint64_t now_ms, const std::function<void(std::string_view)>& log);
    void clear_rebuild_stamp() { m_rebuild_started_ms.store(0); }
    // Clears the mark when `owner` still holds it (a stale clear disowns).
    void end(std::uint64_t owner);
    // The stale rule: a mark set more than 120,000 ms before `now_ms` is
    // cleared, its pass disowned, the clear counted and logged. Then answers
    // whether a pass holds the mark (a mark without a stamp, or stamped in
    // the future, stays held) or a rebuild's stamp is younger than 120,001 ms.
    bool busy(std::uint64_t now_ms, const std::function<void(std::string_view)>& log);
    // Only the pass's mark, after the stale rule (the soft heal's and the
    // canary's test).
    bool pass_running(std::uint64_t now_ms, const std::function<void(std::string_view)>& log);
    std::uint64_t stale_clears() const { return m_stale_clears.load(); }
    std::uint64_t owner() const { return m_owner.load(); }

private:
    std::mutex m_begin_mutex; // around each test-and-set of the mark
    std::atomic<bool> m_in_progress { false };
    std::atomic<std::uint64_t> m_started_ms { 0 };
    std::atomic<std::uint64_t> m_owner { 0 };
    std::atomic<std::uint64_t> m_stale_clears { 0 };
    std::atomic<bool> m_waiter { false };
    std::atomic<std::uint64_t> m_rebuild_started_ms { 0 };
};

struct HealGateSeams {
    std::function<std::uint64_t()> now_ms;
    // The region session's recency rule; empty: never recent.
    std::function<bool()> session_recent;
    // Runs the step on the main thread without waiting; false when it could
    // not be posted (the step is then dropped).
    std::function<bool(std::function<void()>)> post;
    // Main thread: the ghost check of every helper window, or of `label` only.
    std::function<void(std::string_view reason, std::optional<std::string_view> label)> ghost_check;
    // The delayed heal steps' threads and their wait (false once the group
    // stopped: the thread ends).
    std::function<void(std::function<void()>)> spawn;
    base::Sleeper sleep;
    std::function<void(std::string_view line)> log; // the diagnostic log
};

// Thread-safe; lives as long as the application.
class HealGate {
public:
    explicit HealGate(HealGateSeams seams);

    // Posts the ghost check (of `label`, or of every helper) with `reason`,
    // unless a region session is recent, a pass is busy (after the stale
    // rule) or the idle on-glass refresh runs. Any thread; never waits.
    void heal_on_main_unless_busy(std::string_view reason, std::optional<std::string_view> label = std::nullopt);
    // A thread that, for each pause in order, waits it and then asks for the
    // heal with `reason` (of `label` when given). The pauses follow each
    // other; a stop of the group ends the thread at its next pause.
    void schedule_heal_steps(std::string reason, std::vector<std::chrono::milliseconds> pauses,
        std::optional<std::string> label = std::nullopt);

    HealBusy& busy() { return m_busy; }
    // Set while the idle on-glass refresh runs; it claims the flag by
    // exchange, so one refresh runs at a time.
    std::atomic<bool>& idle_refresh_running() { return m_idle_refresh_running; }

private:
    void log(std::string_view line) const;

    HealGateSeams m_seams;
    HealBusy m_busy;
    std::atomic<bool> m_idle_refresh_running { false };
};

}
