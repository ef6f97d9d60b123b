#include "capture/grab/corner_gate.h"

namespace orvane::capture {

bool CornerGate::begin_pass()
{
    std::lock_guard lock(m_mutex);
    if (m_grabs > 0)
        return false;
    ++m_passes;
    return true;
}

void CornerGate::end_pass()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_passes > 0)
            --m_passes;
    }
    m_passes_ended.notify_all();
}

bool CornerGate::begin_grab(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_mutex);
    ++m_grabs;
    return m_passes_ended.wait_for(lock, bound, [this] { return m_passes == 0; });
}

void CornerGate::end_grab()
{
    std::lock_guard lock(m_mutex);
    if (m_grabs > 0)
        --m_grabs;
}

CornerGate& corner_gate()
{
    static CornerGate gate;
    return gate;
}

}
