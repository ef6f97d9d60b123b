#include "capture/region/cursor_clip.h"

#include "base/logs.h"

#include <algorithm>
#include <fmt/format.h>
#include <limits>

namespace orvane::capture {

namespace {

    std::int32_t shifted(std::int32_t value, std::int32_t by)
    {
        auto sum = std::int64_t(value) + by;
        return std::int32_t(std::clamp<std::int64_t>(
            sum, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
    }

}

void run_clip_watch(platform::Clock& clock, ClipWatched& watched, const std::function<void(std::string_view)>& log)
{
    auto begun = clock.monotonic_now();
    std::optional<platform::ScreenEdges> logged;
    while (true) {
        auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - begun);
        if (elapsed >= clip_watch_limit || !watched.still_recent())
            return;
        auto screen = watched.virtual_screen();
        platform::ScreenEdges desktop {};
        if (screen)
            desktop = { screen->x, screen->y, shifted(screen->x, std::int32_t(screen->width)),
                shifted(screen->y, std::int32_t(screen->height)) };
        auto held = watched.current_clip();
        platform::ScreenEdges clip = held.value_or(desktop);
        if (clip != logged) {
            logged = clip;
            auto cursor = watched.cursor();
            auto [cx, cy] = cursor.value_or(std::pair<std::int32_t, std::int32_t> { 0, 0 });
            if (log)
                log(fmt::format("clip-watchdog t={}ms clip=({},{},{},{}) full={} cursor=({},{}) vscreen=({},{},{},{})",
                    elapsed.count(), clip.left, clip.top, clip.right, clip.bottom, clip == desktop, cx, cy,
                    desktop.left, desktop.top, desktop.width(), desktop.height()));
        }
        clock.sleep_for(clip_watch_period);
    }
}

CursorClip::CursorClip(platform::PointerConfine& pointer, std::shared_ptr<const RegionSeams> seams,
    std::chrono::milliseconds leak_check_period)
    : m_pointer(pointer)
    , m_seams(std::move(seams))
    , m_leak_check_period(leak_check_period)
{
}

CursorClip::~CursorClip()
{
    m_threads.stop();
    m_threads.wait_idle(std::chrono::seconds(5));
}

void CursorClip::set_from_overlay(const std::optional<std::array<std::int32_t, 4>>& overlay_rect)
{
    if (!overlay_rect) {
        m_pointer.release();
        std::lock_guard lock(m_mutex);
        m_record.set = false;
        return;
    }
    if (!m_seams->session_live()) {
        base::geom_log("cursor-clip SET rejected (no active region session)");
        return;
    }
    auto [origin_x, origin_y] = m_seams->capture_origin();
    const auto& r = *overlay_rect;
    platform::ScreenEdges screen { shifted(r[0], origin_x), shifted(r[1], origin_y), shifted(r[2], origin_x),
        shifted(r[3], origin_y) };
    base::geom_log(fmt::format("cursor-clip SET screen=({},{},{},{}) [overlay({},{},{},{})+origin({},{})]", screen.left,
        screen.top, screen.right, screen.bottom, r[0], r[1], r[2], r[3], origin_x, origin_y));
    // The clip goes on before it is recorded, so the leak check never sees a
    // record of a clip that is not there yet and forgets it.
    if (auto confined = m_pointer.confine(screen); !confined)
        base::geom_log(fmt::format("cursor-clip SET failed: {}", confined.error()));
    {
        std::lock_guard lock(m_mutex);
        m_record = { true, screen };
    }
    start_leak_check();
}

void CursorClip::release_cursor_clip()
{
    Record was;
    {
        std::lock_guard lock(m_mutex);
        was = m_record;
        m_record.set = false;
    }
    m_pointer.release();
    if (was.set)
        base::geom_log(fmt::format(
            "cursor-clip RELEASE (was {},{},{},{})", was.rect.left, was.rect.top, was.rect.right, was.rect.bottom));
}

void CursorClip::leak_check_pass()
{
    Record recorded = record();
    if (!recorded.set || m_seams->session_live())
        return;
    auto held = m_pointer.current();
    if (held != recorded.rect) {
        // Somebody replaced or dropped the clip since; it is not ours to release.
        std::lock_guard lock(m_mutex);
        if (m_record.set && m_record.rect == recorded.rect)
            m_record.set = false;
        return;
    }
    base::geom_log(fmt::format("cursor-clip LEAK detected after session end -> release ({},{},{},{})",
        recorded.rect.left, recorded.rect.top, recorded.rect.right, recorded.rect.bottom));
    release_cursor_clip();
}

CursorClip::Record CursorClip::record() const
{
    std::lock_guard lock(m_mutex);
    return m_record;
}

void CursorClip::start_leak_check()
{
    if (m_leak_check_started.exchange(true))
        return;
    m_threads.start("ov-clip-leak-check", [this, sleep = m_threads.sleeper()] {
        while (sleep(m_leak_check_period))
            leak_check_pass();
    });
}

}
