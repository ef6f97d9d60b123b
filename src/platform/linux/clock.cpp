#include "platform/clock.h"

#include <thread>

namespace orvane::platform {

namespace {

    class LinuxClock final : public Clock {
    public:
        std::chrono::system_clock::time_point wall_now() const override
        {
            return std::chrono::system_clock::now();
        }
        std::chrono::steady_clock::time_point monotonic_now() const override
        {
            return std::chrono::steady_clock::now();
        }
        void sleep_for(std::chrono::milliseconds duration) override
        {
            if (duration.count() > 0)
                std::this_thread::sleep_for(duration);
        }
    };

}

std::unique_ptr<Clock> make_linux_clock()
{
    return std::make_unique<LinuxClock>();
}

Clock& system_clock()
{
    // Never destroyed: detached threads may still use it while the process exits.
    static auto& clock = *new LinuxClock;
    return clock;
}

}
