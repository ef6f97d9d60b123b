#pragma once

#include <chrono>
#include <memory>

namespace orvane::platform {

// Wall clock, monotonic clock and sleeping, behind one seam so timing policies
// (retry waits, restart back-off) are tested without waiting.
class Clock {
public:
    virtual ~Clock() = default;

    // The system (wall) clock; may jump and may read before 1970.
    virtual std::chrono::system_clock::time_point wall_now() const = 0;
    // Never goes backwards; only differences are meaningful.
    virtual std::chrono::steady_clock::time_point monotonic_now() const = 0;
    // Blocks the calling thread for at least the duration (0 returns at once).
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
};

std::unique_ptr<Clock> make_linux_clock();

// One shared real clock for code that runs where no context can be handed in.
// All its members are callable from any thread.
Clock& system_clock();

}
