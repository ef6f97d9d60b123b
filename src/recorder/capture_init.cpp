#include "recorder/capture_init.h"

namespace orvane::recorder {

bool CaptureInitSlot::mark_ready()
{
    std::lock_guard lock(m_mutex);
    if (m_state == State::abandoned)
        return false;
    m_error.clear();
    m_state = State::started;
    m_changed.notify_all();
    return true;
}

void CaptureInitSlot::report_failure(std::string error)
{
    std::lock_guard lock(m_mutex);
    if (m_state != State::waiting)
        return;
    m_error = std::move(error);
    m_state = State::failed;
    m_changed.notify_all();
}

std::expected<void, std::string> CaptureInitSlot::wait_until(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait_until(lock, deadline, [this] { return m_state != State::waiting; });
    switch (m_state) {
    case State::started:
        return {};
    case State::failed:
        return std::unexpected(m_error);
    case State::waiting:
    case State::abandoned:
        break;
    }
    // A text that came in meanwhile belongs to a start that is over.
    m_state = State::abandoned;
    m_error.clear();
    return std::unexpected(std::string());
}

CaptureInitSlot::State CaptureInitSlot::state() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

}
