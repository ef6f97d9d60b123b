#include "commands/page_ready.h"

namespace orvane::commands {

WaitOutcome wait_until_ready(const std::atomic<bool>& flag, platform::Clock& clock, ReadyWait wait)
{
    if (flag.load())
        return WaitOutcome::ready;
    const auto start = clock.monotonic_now();
    while (clock.monotonic_now() - start < wait.timeout) {
        clock.sleep_for(wait.poll);
        if (flag.load())
            return WaitOutcome::ready;
    }
    return WaitOutcome::timed_out;
}

}
