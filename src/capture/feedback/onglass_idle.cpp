#include "capture/feedback/onglass_idle.h"

#include "capture/feedback/countdown.h"
#include "capture/feedback/shot_toast.h"

namespace orvane::capture {

OnglassIdle::OnglassIdle(OnglassIdleSeams seams)
    : m_seams(std::move(seams))
{
}

void OnglassIdle::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

void OnglassIdle::check()
{
    std::uint64_t now = m_seams.now_ms ? m_seams.now_ms() : 0;
    std::uint64_t stamp = m_seams.host->last_composite_ms();
    // Nothing was ever composed (the start-up warm-up will), or recently.
    bool fresh = stamp == 0 || now == 0 || now < stamp || now - stamp < onglass_stale_ms;
    bool busy = m_seams.host->session_recent() || m_seams.host->capture_busy();
    // Asked even when something captures: it clears a stale mark.
    if (m_seams.heal_busy && m_seams.heal_busy())
        busy = true;
    if (busy || fresh)
        return;
    if (m_seams.host->clip_popup_held()) {
        if (!m_deferral_logged.exchange(true))
            log("[onglass-guard] idle refresh deferred: clipboard popup open (L401)");
        return;
    }
    m_deferral_logged.store(false);
    if (!m_seams.claim_refresh || !m_seams.claim_refresh())
        return;
    if (m_seams.spawn)
        m_seams.spawn([this] { refresh(); });
    else
        refresh();
}

void OnglassIdle::refresh()
{
    log("[onglass-guard] idle refresh: composite stale — ritual + prewarm (L401)");
    if (!m_seams.host->session_recent()) {
        bool composed = m_seams.host->refresh_overlay();
        if (!composed && !m_seams.host->session_recent())
            m_seams.host->prewarm_overlay();
    }
    if (!m_seams.host->toast_in_use())
        refresh_toast();
    refresh_countdown();
    if (m_seams.end_refresh)
        m_seams.end_refresh();
    if (m_seams.heal)
        m_seams.heal("idle");
}

void OnglassIdle::refresh_toast()
{
    auto mark_stale = [this] { m_seams.host->mark_composite_stale(); };
    if (m_seams.host->clip_popup_held()) {
        log("[toast-prewarm] on-glass SKIP: held (clipboard popup open)");
        mark_stale();
        return;
    }
    auto exists = m_seams.host->window_exists(shot_toast_label);
    auto visible = m_seams.host->window_visible(shot_toast_label);
    if (!exists || visible || m_seams.host->session_recent())
        return;
    OnglassIdleHost& host = *m_seams.host;
    auto result = host.guard(shot_toast_label, "[toast-prewarm]", [&host] { return host.toast_in_use(); },
        [&host] { return host.clip_popup_held(); });
    // Held back by the popup: the toast was not composed, so the next
    // session must not count on it.
    if (result == OnglassResult::held)
        mark_stale();
}

void OnglassIdle::refresh_countdown()
{
    auto exists = m_seams.host->window_exists(countdown_label);
    auto visible = m_seams.host->window_visible(countdown_label);
    auto active = [this] { return m_seams.host->countdown_active() != 0; };
    if (!exists || visible || active() || m_seams.host->session_recent())
        return;
    (void)m_seams.host->guard(countdown_label, "[countdown-prewarm]", active, {});
    // A countdown that began during the ritual found its dial parked.
    if (active() && m_seams.host->place_countdown())
        log("[countdown-prewarm] countdown started during the ritual -> placed back");
}

void OnglassIdle::keep(const base::Sleeper& sleep, std::chrono::milliseconds interval)
{
    while (sleep && sleep(interval))
        check();
}

}
