#include "app/display_watch.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::app {

using namespace std::chrono_literals;

namespace {

    constexpr std::chrono::milliseconds watch_start_pause { 15'000 };
    constexpr std::chrono::milliseconds poll_pause { 2'000 };
    // The canary's and the compositor's cadence.
    constexpr std::chrono::milliseconds rest_pause { 10'000 };
    constexpr std::chrono::milliseconds policy_settle { 12'000 };
    constexpr std::uint64_t power_quiet_ms = 90'000;
    constexpr std::uint64_t notice_interval_ms = 1'800'000;

    std::uint64_t since(std::uint64_t now, std::uint64_t then) { return now > then ? now - then : 0; }

}

std::size_t display_count(std::string_view signature)
{
    return std::size_t(std::count(signature.begin(), signature.end(), '['));
}

DisplayWatch::DisplayWatch(DisplayWatchSeams seams)
    : m_seams(std::move(seams))
    , m_generation(m_seams.generation ? *m_seams.generation : m_own_generation)
{
}

void DisplayWatch::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

std::uint64_t DisplayWatch::now() const { return m_seams.now_ms ? m_seams.now_ms() : 0; }

bool DisplayWatch::sleep(std::chrono::milliseconds pause) const { return !m_seams.sleep || m_seams.sleep(pause); }

bool DisplayWatch::rest(std::chrono::milliseconds pause) const
{
    if (!m_seams.wait)
        return sleep(pause);
    return m_seams.wait(pause, [this] { return m_noticed.load(); });
}

std::string DisplayWatch::signature() const { return m_seams.signature ? m_seams.signature() : std::string(); }

std::string DisplayWatch::baseline() const
{
    std::lock_guard lock(m_mutex);
    return m_baseline;
}

static void call(const std::function<void()>& f)
{
    if (f)
        f();
}

void DisplayWatch::display_changed()
{
    log("[power] WM_DISPLAYCHANGE");
    call(m_seams.invalidate_session);
    ++m_generation.count;
    call(m_seams.edge_rewake);
    call(m_seams.soft_heal);
    m_last_change_ms.store(now());
    m_noticed.store(true);
    call(m_seams.nudge);
    if (m_policy_pending.exchange(true))
        return; // the waiting policy thread covers this notice too
    // The monitors as they were before the change: the server tells of one
    // after it happened, so what it shows at the notice may be the new
    // layout already. Until the poll holds a baseline, what it shows now.
    std::string at_notice = signature();
    std::string before = baseline();
    if (before.empty())
        before = at_notice;
    if (m_seams.spawn)
        m_seams.spawn([this, before = std::move(before), at_notice = std::move(at_notice)] {
            policy_thread(before, at_notice);
        });
    else
        m_policy_pending.store(false);
}

void DisplayWatch::power_changed(platform::PowerEvent event)
{
    using platform::PowerEvent;
    switch (event) {
    case PowerEvent::suspending:
        log("[power] WM_POWERBROADCAST ev=0x0004");
        if (m_seams.session_locked)
            m_seams.session_locked("sleep");
        call(m_seams.invalidate_session);
        m_last_power_ms.store(now());
        return;
    case PowerEvent::resumed:
        log("[power] WM_POWERBROADCAST ev=0x0007");
        call(m_seams.invalidate_session);
        m_last_power_ms.store(now());
        call(m_seams.edge_rewake);
        call(m_seams.soft_heal);
        return;
    case PowerEvent::session_locked:
        log("[power] session locked");
        if (m_seams.session_locked)
            m_seams.session_locked("session-lock");
        return;
    case PowerEvent::session_unlocked:
    case PowerEvent::none:
        return;
    }
}

void DisplayWatch::power_watch_failed(std::string_view why)
{
    log(fmt::format("[power] watch unavailable: {}", why));
    if (m_power_failure_told.exchange(true) || !m_seams.notify)
        return;
    auto tell = [this](bool english) {
        if (m_seams.secrets_kept && !m_seams.secrets_kept()) {
            log("[power] no vault to lock: the user is not told");
            return;
        }
        m_seams.notify(english ? "Sleep and lock watch unavailable" : "スリープとロックを検知できません",
            english ? "Orvane cannot see sleep or a screen lock on this desktop, so it cannot lock your secrets when "
                      "the session locks."
                    : "このデスクトップではスリープや画面ロックを検知できないため、ロック時にシークレットを自動で"
                      "施錠できません。");
    };
    if (auto english = language(); english || !m_seams.spawn)
        return tell(english.value_or(false));
    m_seams.spawn([this, tell] {
        for (int waited_ms = 0; waited_ms < 60'000; waited_ms += 100) {
            if (auto english = language())
                return tell(*english);
            if (!sleep(std::chrono::milliseconds(100)))
                return;
        }
        tell(false);
    });
}

std::optional<bool> DisplayWatch::language() const
{
    return m_seams.english ? m_seams.english() : std::optional<bool>(false);
}

void DisplayWatch::policy_thread(const std::string& before, const std::string& at_notice)
{
    bool slept = sleep(policy_settle);
    m_policy_pending.store(false);
    if (!slept)
        return;
    std::string now_sig = signature();
    if (now_sig.empty())
        return;
    // A layout that really changed is the poll's to heal, once.
    if (now_sig != before) {
        log("[display-policy] fingerprint changed after settle → display-watch handles");
        return;
    }
    bool unchanged = at_notice == before;
    if (since(now(), m_last_power_ms.load()) < power_quiet_ms) {
        log("[display-policy] skip: within 90s of a power event (normal resume)");
        return;
    }
    (void)apply_policy(unchanged
            ? "fingerprint-unchanged WM_DISPLAYCHANGE (driver-reset signature)"
            : "fingerprint blipped and returned to baseline after WM_DISPLAYCHANGE (driver-reset signature, L544)",
        300'000);
}

bool DisplayWatch::apply_policy(std::string_view reason, std::uint64_t min_interval_ms)
{
    std::uint64_t t = now();
    std::uint64_t last = m_last_policy_ms.load();
    std::uint64_t elapsed = since(t, last);
    if (elapsed < min_interval_ms && last >= m_last_compositor_restart_ms.load()) {
        log(fmt::format("[display-policy] skip: rate-limited ({})", reason));
        return false;
    }
    m_last_policy_ms.store(t);
    log(fmt::format("[display-policy] {} → hard heal", reason));
    call(m_seams.edge_rewake);
    call(m_seams.hard_heal);
    if (last != 0 && elapsed <= 599'999)
        notify_issue();
    return true;
}

void DisplayWatch::notify_issue()
{
    std::uint64_t t = now();
    if (m_last_notice_ms.load() != 0 && since(t, m_last_notice_ms.load()) < notice_interval_ms)
        return;
    m_last_notice_ms.store(t);
    log("[display-policy] notifying user (repeated resets — OS-level issue likely)");
    if (!m_seams.notify)
        return;
    if (language().value_or(false))
        m_seams.notify("Display issue detected",
            "If black boxes persist, press Win+Ctrl+Shift+B to restart the graphics driver — this usually fixes it.");
    else
        m_seams.notify("画面表示の異常を検知",
            "黒い枠が表示され続ける場合は Win+Ctrl+Shift+B を押すと、グラフィックドライバーが再起動して直ることがあります。");
}

void DisplayWatch::check_compositor(std::optional<std::uint64_t>& baseline)
{
    auto current = m_seams.compositor ? m_seams.compositor() : std::nullopt;
    if (!baseline) {
        baseline = current;
        return;
    }
    if (!current || *current == *baseline)
        return;
    log(fmt::format("[dwm-watch] dwm.exe pid {} -> {} (DWM restarted)", *baseline, *current));
    baseline = current;
    m_last_compositor_restart_ms.store(now());
    call(m_seams.invalidate_session);
    if (!sleep(5'000ms))
        return;
    (void)apply_policy("DWM restarted (L544)", 60'000);
}

void DisplayWatch::poll_loop()
{
    if (!sleep(watch_start_pause))
        return;
    std::string first = signature();
    {
        std::lock_guard lock(m_mutex);
        m_baseline = first;
    }
    log(fmt::format("[display-watch] baseline {}", first));
    std::optional<std::uint64_t> compositor = m_seams.compositor ? m_seams.compositor() : std::nullopt;
    log(compositor ? fmt::format("[dwm-watch] baseline dwm.exe pid={}", *compositor)
                   : std::string("[dwm-watch] baseline dwm.exe pid=?"));
    for (;;) {
        if (!rest(rest_pause))
            return;
        // A notice asks only for the layout; the rest's end for the rest.
        if (!m_noticed.exchange(false)) {
            check_compositor(compositor);
            if (m_seams.canary)
                m_seams.canary("poll");
        }
        if (signature() == baseline())
            continue;
        call(m_seams.invalidate_session);
        ++m_generation.count;
        settle_change();
    }
}

void DisplayWatch::settle_change()
{
    std::string cur = signature();
    std::string base = baseline();
    for (bool settled = false; !settled;) {
        for (int stable = 0; stable < 3;) {
            if (!sleep(poll_pause))
                return;
            std::string next = signature();
            if (next != cur) {
                ++m_generation.count;
                cur = std::move(next);
                stable = 0;
            } else if (next.empty()) {
                stable = 0; // no display at all never counts as settled
            } else {
                ++stable;
            }
        }
        settled = true;
        if (display_count(cur) < display_count(base)) {
            log(fmt::format("[display-watch] display count dropped ({} -> {}) — waiting up to 30s for a replacement",
                display_count(base), display_count(cur)));
            for (int look = 0; look < 15; ++look) {
                if (!sleep(poll_pause))
                    return;
                if (signature() != cur) {
                    ++m_generation.count;
                    cur = signature();
                    settled = false;
                    break;
                }
            }
        }
    }
    if (cur != base) {
        log(fmt::format("[display-watch] config changed: {} -> {}", base, cur));
        {
            std::lock_guard lock(m_mutex);
            m_baseline = cur;
        }
        call(m_seams.invalidate_session);
        call(m_seams.edge_rewake);
        call(m_seams.hard_heal);
        return;
    }
    std::uint64_t t = now();
    if (since(t, m_last_change_ms.load()) <= 119'999 && since(t, m_last_power_ms.load()) >= power_quiet_ms) {
        log("[display-watch] settled back to baseline after WM_DISPLAYCHANGE — driver-reset signature (L544)");
        (void)apply_policy("display blip returned to baseline (L544)", 300'000);
    } else {
        log("[display-watch] settled back to baseline — no heal");
    }
}

}
