#include "capture/region/region_seams.h"

#include "capture/grab/grab_chains.h"

namespace orvane::capture {

RegionSeams::RegionSeams(platform::ScreenGrab* screen)
{
    m_live = [] { return false; };
    m_area = [screen]() -> std::optional<platform::ScreenRect> {
        if (!screen)
            return std::nullopt;
        auto whole = monitors_union_rect(*screen);
        if (!whole)
            return std::nullopt;
        return whole->rect;
    };
}

void RegionSeams::set_live_test(LiveTest test)
{
    std::lock_guard lock(m_mutex);
    m_live = std::move(test);
}

void RegionSeams::set_capture_area(CaptureArea area)
{
    std::lock_guard lock(m_mutex);
    m_area = std::move(area);
}

bool RegionSeams::session_live() const
{
    LiveTest test;
    {
        std::lock_guard lock(m_mutex);
        test = m_live;
    }
    return test && test();
}

std::pair<std::int32_t, std::int32_t> RegionSeams::capture_origin() const
{
    CaptureArea area;
    {
        std::lock_guard lock(m_mutex);
        area = m_area;
    }
    auto rect = area ? area() : std::nullopt;
    if (!rect)
        return { 0, 0 };
    return { rect->x, rect->y };
}

}
