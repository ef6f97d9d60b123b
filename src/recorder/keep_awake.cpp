#include "recorder/keep_awake.h"

#include <fmt/format.h>

#include <utility>
#include <vector>

namespace orvane::recorder {

namespace {

    std::string_view kind_name(platform::PowerKind kind)
    {
        return kind == platform::PowerKind::system ? "System" : "Display";
    }

}

KeepAwake::KeepAwake(platform::PowerRequest* request, std::function<void(std::string_view)> log)
    : m_request(request)
    , m_log(std::move(log))
{
}

void KeepAwake::acquire(GuardKind kind)
{
    std::lock_guard lock(m_mutex);
    if (kind == GuardKind::recording) {
        ++m_recording;
        m_paused = false;
    } else if (kind == GuardKind::saving) {
        ++m_saving;
    }
    apply();
}

void KeepAwake::release(GuardKind kind)
{
    std::lock_guard lock(m_mutex);
    if (kind == GuardKind::recording) {
        if (m_recording > 0)
            --m_recording;
        m_paused = false;
    } else if (kind == GuardKind::saving && m_saving > 0) {
        --m_saving;
    }
    apply();
}

void KeepAwake::set_paused(bool paused)
{
    std::lock_guard lock(m_mutex);
    m_paused = paused;
    apply();
}

KeepAwake::Applied KeepAwake::applied() const
{
    std::lock_guard lock(m_mutex);
    return m_applied;
}

void KeepAwake::apply()
{
    bool system = m_recording + m_saving > 0;
    bool display = m_recording > 0 && !m_paused;
    using platform::PowerKind;
    // What goes on goes on before anything goes off, so the machine is never
    // left without a wish between two changes.
    std::vector<std::pair<PowerKind, bool>> changes;
    if (system && !m_applied.system) {
        changes.push_back({ PowerKind::system, true });
        if (display != m_applied.display)
            changes.push_back({ PowerKind::display, display });
    } else if (display && !m_applied.display) {
        changes.push_back({ PowerKind::display, true });
        if (!system && m_applied.system)
            changes.push_back({ PowerKind::system, false });
    } else if (!system && m_applied.system) {
        changes.push_back({ PowerKind::system, false });
        if (!display && m_applied.display)
            changes.push_back({ PowerKind::display, false });
    } else if (!display && m_applied.display) {
        changes.push_back({ PowerKind::display, false });
    }
    for (auto [kind, on] : changes)
        if (keep_awake(kind, on))
            (kind == PowerKind::system ? m_applied.system : m_applied.display) = on;
}

bool KeepAwake::keep_awake(platform::PowerKind kind, bool on)
{
    if (!m_request)
        return false;
    if (auto set = m_request->set(kind, on); !set) {
        if (m_log)
            m_log(fmt::format("[video] keep awake: {} on={} failed ({})", kind_name(kind), on, set.error()));
        return false;
    }
    return true;
}

}
