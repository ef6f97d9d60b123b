#pragma once

// A clock for the threads of a task group: it reads the time of the clock it
// wraps, but its sleeps wait through the group, so a stop wakes them. Once
// the group stopped every sleep lasts a millisecond, so the loops of threads
// written against a plain clock run out their bounds at once instead of
// keeping the exit waiting, and none of them spins hot.

#include "base/threads.h"
#include "platform/clock.h"

#include <atomic>

namespace orvane::capture {

class GroupClock final : public platform::Clock {
public:
    // `clock` must outlive this clock; `sleep` is the group's wait.
    GroupClock(platform::Clock& clock, base::Sleeper sleep);

    std::chrono::system_clock::time_point wall_now() const override;
    std::chrono::steady_clock::time_point monotonic_now() const override;
    void sleep_for(std::chrono::milliseconds duration) override;
    // True once a sleep saw the group stopped. Any thread.
    bool stopped() const;

private:
    platform::Clock& m_clock;
    base::Sleeper m_sleep;
    std::atomic<bool> m_stopped { false };
};

}
