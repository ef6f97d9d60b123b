#include "windowing/heal_gate.h"

namespace orvane::windowing {

std::optional<std::uint64_t> HealBusy::try_begin(std::uint64_t now_ms, const std::function<void(std::string_view)>& log)
{
    std::lock_guard lock(m_begin_mutex);
    if (busy(now_ms, log))
        return std::nullopt;
    m_started_ms.store(now_ms);
    m_in_progress.store(true);
    return m_owner.fetch_add(1) + 1;
}

void HealBusy::end(std::uint64_t owner)
{
    if (m_owner.load() == owner)
        m_in_progress.store(false);
}

HealBeginResult HealBusy::try_begin_or_wait(std::uint64_t now_ms, const std::function<void(std::string_view)>& log)
{
    std::lock_guard lock(m_begin_mutex);
    if (!busy(now_ms, log)) {
        m_started_ms.store(now_ms);
        m_in_progress.store(true);
        return { HealBegin::begun, m_owner.fetch_add(1) + 1 };
    }
    if (!m_waiter.exchange(true))
        return { HealBegin::wait, 0 };
    return { HealBegin::leave, 0 };
}

bool HealBusy::waiter_still_busy(std::uint64_t now_ms, const std::function<void(std::string_view)>& log)
{
    std::lock_guard lock(m_begin_mutex);
    if (busy(now_ms, log))
        return true;
    m_waiter.store(false);
    return false;
}

bool HealBusy::stamp_rebuild(std::uint64_t now_ms, const std::function<void(std::string_view)>& log)
{
    std::lock_guard lock(m_begin_mutex);
    if (busy(now_ms, log))
        return false;
    m_rebuild_started_ms.store(now_ms == 0 ? 1 : now_ms);
    return true;
}

bool HealBusy::busy(std::uint64_t now_ms, const std::function<void(std::string_view)>& log)
{
    if (pass_running(now_ms, log))
        return true;
    std::uint64_t stamp = m_rebuild_started_ms.load();
    return stamp != 0 && (now_ms == 0 || now_ms < stamp || now_ms - stamp <= heal_busy_stale_ms);
}

bool HealBusy::pass_running(std::uint64_t now_ms, const std::function<void(std::string_view)>& log)
{
    if (!m_in_progress.load())
        return false;
    std::uint64_t started = m_started_ms.load();
    if (started == 0 || now_ms < started || now_ms - started <= heal_busy_stale_ms)
        return true;
    // The exchange lets one caller clear it when several find it stale.
    if (m_in_progress.exchange(false)) {
        m_owner.fetch_add(1);
        m_stale_clears.fetch_add(1);
        if (log)
            log("[hard-heal] WATCHDOG: busy >120s — clearing stale flag (worker likely wedged on a dead main thread)");
    }
    return false;
}

HealGate::HealGate(HealGateSeams seams)
    : m_seams(std::move(seams))
{
}

void HealGate::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

void HealGate::heal_on_main_unless_busy(std::string_view reason, std::optional<std::string_view> label)
{
    std::uint64_t now = m_seams.now_ms ? m_seams.now_ms() : 0;
    if (m_busy.busy(now, [this](std::string_view line) { log(line); }))
        return;
    if (m_idle_refresh_running.load())
        return;
    if (m_seams.session_recent && m_seams.session_recent())
        return;
    if (!m_seams.post || !m_seams.ghost_check)
        return;
    std::optional<std::string> owned_label;
    if (label)
        owned_label = std::string(*label);
    (void)m_seams.post([check = m_seams.ghost_check, reason = std::string(reason), owned_label] {
        check(reason, owned_label ? std::optional<std::string_view>(*owned_label) : std::nullopt);
    });
}

void HealGate::schedule_heal_steps(
    std::string reason, std::vector<std::chrono::milliseconds> pauses, std::optional<std::string> label)
{
    auto work = [this, reason = std::move(reason), pauses = std::move(pauses), label = std::move(label)] {
        for (auto pause : pauses) {
            if (m_seams.sleep && !m_seams.sleep(pause))
                return;
            heal_on_main_unless_busy(reason, label ? std::optional<std::string_view>(*label) : std::nullopt);
        }
    };
    if (m_seams.spawn)
        m_seams.spawn(std::move(work));
    else
        work();
}

}
