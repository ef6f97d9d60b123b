#include "recorder/start_slot.h"

#include <fmt/format.h>

#include <limits>
#include <thread>

namespace orvane::recorder {

namespace {

    using namespace std::chrono_literals;

    std::chrono::steady_clock::time_point read(const SteadyNow& now)
    {
        return now ? now() : std::chrono::steady_clock::now();
    }

}

std::uint64_t StartSlot::next_token()
{
    // 0 never names a start, so a counter at its end wraps to 1.
    m_counter = m_counter == std::numeric_limits<std::uint64_t>::max() ? 1 : m_counter + 1;
    m_token = m_counter;
    m_phase = StartPhase::starting;
    m_stop_requested = false;
    return m_token;
}

std::optional<std::uint64_t> StartSlot::claim()
{
    std::lock_guard lock(m_mutex);
    if (m_phase != StartPhase::idle)
        return std::nullopt;
    return next_token();
}

void StartSlot::release(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    if (m_phase == StartPhase::starting && m_token == token)
        m_phase = StartPhase::idle;
}

bool StartSlot::finish(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    if (m_phase != StartPhase::starting || m_token != token)
        return false;
    m_phase = StartPhase::idle;
    return std::exchange(m_stop_requested, false);
}

StartPhase StartSlot::request_stop()
{
    std::lock_guard lock(m_mutex);
    if (m_phase == StartPhase::starting)
        m_stop_requested = true;
    return m_phase;
}

bool StartSlot::stop_requested(std::uint64_t token) const
{
    std::lock_guard lock(m_mutex);
    return m_phase == StartPhase::starting && m_token == token && m_stop_requested;
}

bool StartSlot::enter_standby(std::uint64_t token)
{
    std::lock_guard lock(m_mutex);
    if (m_phase != StartPhase::starting || m_token != token)
        return false;
    m_phase = m_stop_requested ? StartPhase::idle : StartPhase::standby;
    return m_phase == StartPhase::standby;
}

std::optional<std::uint64_t> StartSlot::leave_standby_for_start()
{
    std::lock_guard lock(m_mutex);
    if (m_phase != StartPhase::standby)
        return std::nullopt;
    return next_token();
}

bool StartSlot::cancel_standby()
{
    std::lock_guard lock(m_mutex);
    if (m_phase != StartPhase::standby)
        return false;
    m_phase = StartPhase::idle;
    return true;
}

StartPhase StartSlot::phase() const
{
    std::lock_guard lock(m_mutex);
    return m_phase;
}

bool StartSlot::busy_now() const
{
    std::unique_lock lock(m_mutex, std::try_to_lock);
    return !lock.owns_lock() || m_phase != StartPhase::idle;
}

void StartSlot::begin_cleanup()
{
    std::lock_guard lock(m_mutex);
    ++m_cleanups;
}

void StartSlot::end_cleanup()
{
    std::lock_guard lock(m_mutex);
    if (m_cleanups > 0)
        --m_cleanups;
}

int StartSlot::cleanups() const
{
    std::lock_guard lock(m_mutex);
    return m_cleanups;
}

void StartSlot::reset()
{
    std::lock_guard lock(m_mutex);
    m_phase = StartPhase::idle;
    m_cleanups = 0;
}

bool wait_previous_cleanup(const StartSlot& slot, std::string_view label,
    const std::function<void(std::string_view)>& log, std::chrono::milliseconds limit, SteadyNow now,
    std::function<void(std::chrono::milliseconds)> sleep)
{
    if (slot.cleanups() == 0)
        return true;
    auto deadline = read(now) + limit;
    for (;;) {
        if (slot.cleanups() == 0) {
            log(fmt::format("video {}: waited for the previous cleanup", label));
            return true;
        }
        if (read(now) >= deadline) {
            log(fmt::format("video {}: previous cleanup still running after 1s -> not started", label));
            return false;
        }
        if (sleep)
            sleep(10ms);
        else
            std::this_thread::sleep_for(10ms);
    }
}

NoticeThrottle::NoticeThrottle(SteadyNow now)
    : m_now(std::move(now))
{
}

bool NoticeThrottle::due()
{
    std::lock_guard lock(m_mutex);
    auto now = read(m_now);
    if (m_shown && std::chrono::duration_cast<std::chrono::seconds>(now - *m_shown).count() <= 4)
        return false;
    m_shown = now;
    return true;
}

}
