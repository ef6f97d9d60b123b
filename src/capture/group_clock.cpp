#include "capture/group_clock.h"

#include <thread>

namespace orvane::capture {

GroupClock::GroupClock(platform::Clock& clock, base::Sleeper sleep)
    : m_clock(clock)
    , m_sleep(std::move(sleep))
{
}

std::chrono::system_clock::time_point GroupClock::wall_now() const { return m_clock.wall_now(); }

std::chrono::steady_clock::time_point GroupClock::monotonic_now() const { return m_clock.monotonic_now(); }

void GroupClock::sleep_for(std::chrono::milliseconds duration)
{
    if (duration <= std::chrono::milliseconds(0))
        return;
    if (!m_sleep) {
        m_clock.sleep_for(duration);
        return;
    }
    if (!m_stopped.load() && m_sleep(duration))
        return;
    m_stopped.store(true);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool GroupClock::stopped() const
{
    if (m_stopped.load())
        return true;
    return m_sleep && !m_sleep(std::chrono::milliseconds(0));
}

}
