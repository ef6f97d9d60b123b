#include "capture/region/first_frame_cloak.h"

namespace orvane::capture {

void FirstFrameCloak::session_began()
{
    std::lock_guard lock(m_mutex);
    m_painted = false;
}

std::optional<std::uint64_t> FirstFrameCloak::cut_until_painted(std::uint64_t native, Cloak how)
{
    std::lock_guard lock(m_mutex);
    if (!m_shape || m_painted || native == 0)
        return std::nullopt;
    if (!(how == Cloak::fade ? m_shape->set_faded(native, true) : m_shape->set_visible_area(native, {})))
        return std::nullopt;
    // Faded, the window no longer needs a warm-up's cut handed over to it,
    // which the fade's end would leave in place.
    if (how == Cloak::fade && m_native == native && m_how == Cloak::cut)
        (void)m_shape->clear_visible_area(native);
    m_native = native;
    m_how = how;
    return ++m_cuts;
}

void FirstFrameCloak::painted()
{
    std::lock_guard lock(m_mutex);
    m_painted = true;
    make_whole_locked();
}

void FirstFrameCloak::page_painted()
{
    m_page_warm.store(true);
    painted();
}

void FirstFrameCloak::bound_passed(std::uint64_t number)
{
    std::lock_guard lock(m_mutex);
    if (number == m_cuts)
        make_whole_locked();
}

void FirstFrameCloak::hand_over(std::uint64_t native)
{
    std::lock_guard lock(m_mutex);
    if (!m_shape || native == 0)
        return;
    bool const faded = m_native == native && m_how == Cloak::fade;
    if (m_painted || faded) {
        (void)m_shape->clear_visible_area(native);
        return;
    }
    if (m_shape->set_visible_area(native, {})) {
        m_native = native;
        m_how = Cloak::cut;
    }
}

void FirstFrameCloak::make_whole_locked()
{
    if (!m_native)
        return;
    if (m_how == Cloak::fade)
        (void)m_shape->set_faded(*m_native, false);
    else
        (void)m_shape->clear_visible_area(*m_native);
    m_native.reset();
}

}
