#include "capture/feedback/outline_cut.h"

namespace orvane::capture {

bool OutlineCut::cut(std::uint64_t native, std::span<const platform::ScreenRect> area)
{
    std::lock_guard lock(m_mutex);
    if (!m_shape || !native || m_over.load())
        return false;
    // A refused request may still have cut one of the two shapes: whatever
    // was asked for is undone later.
    m_asked.store(true);
    if (m_shape->set_visible_area(native, area))
        m_cut.store(true);
    return m_cut.load();
}

void OutlineCut::make_whole(std::uint64_t native)
{
    std::lock_guard lock(m_mutex);
    make_whole_locked(native);
}

void OutlineCut::let_go(std::uint64_t native)
{
    std::lock_guard lock(m_mutex);
    m_over.store(true);
    make_whole_locked(native);
}

void OutlineCut::hand_over(std::uint64_t native, const std::function<void(std::uint64_t)>& owner)
{
    std::lock_guard lock(m_mutex);
    m_over.store(true);
    m_cut.store(false);
    if (m_shape && native && m_asked.exchange(false) && owner)
        owner(native);
}

void OutlineCut::make_whole_locked(std::uint64_t native)
{
    m_cut.store(false);
    if (m_shape && native && m_asked.exchange(false))
        (void)m_shape->clear_visible_area(native);
}

}
