#include "capture/feedback/hint_queue.h"

#include "base/text_helpers.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace orvane::capture {

namespace {
    template<class... F> struct overloaded : F... {
        using F::operator()...;
    };
}

std::optional<Hint> HintQueue::show(Hint hint, std::uint64_t now_ms)
{
    m_on_screen = hint;
    m_last_change_ms = now_ms;
    return hint;
}

// The priority slot first; a normal hint also waits for videos and jobs.
std::optional<Hint> HintQueue::show_waiting(std::uint64_t now_ms)
{
    if (m_priority_slot)
        return show(*std::exchange(m_priority_slot, std::nullopt), now_ms);
    if (m_normal_slot && !blocked_normal())
        return show(*std::exchange(m_normal_slot, std::nullopt), now_ms);
    return std::nullopt;
}

// The hint on screen leaves it for a capture's or a toast's sake: once it
// goes back to wait, a second time it is dropped.
void HintQueue::interrupt()
{
    if (!m_on_screen)
        return;
    Hint hint = std::move(*m_on_screen);
    m_on_screen.reset();
    auto& slot = slot_of(hint);
    if (hint.shown_before || slot)
        return;
    hint.shown_before = true;
    hint.os_notification = false;
    slot = std::move(hint);
}

std::optional<Hint> HintQueue::step(const HintQueueEvent& event, std::uint64_t now, bool hold)
{
    auto expired = [now](std::uint64_t limit) {
        return [now, limit](const InFlight& f) { return now >= f.started_ms && now - f.started_ms > limit; };
    };
    std::erase_if(m_captures, expired(hint_capture_expiry_ms));
    std::erase_if(m_jobs, expired(hint_job_expiry_ms));
    bool quiet = now >= m_last_change_ms && now - m_last_change_ms >= hint_quiet_ms;

    return std::visit(
        overloaded {
            [&](const hint_event::Show& e) -> std::optional<Hint> {
                auto& slot = slot_of(e.hint);
                if (hold || !m_captures.empty() || (!e.hint.priority && blocked_normal()) || m_toast_busy
                    || m_on_screen || !quiet) {
                    slot = e.hint;
                    return std::nullopt;
                }
                return show(e.hint, now);
            },
            [&](const hint_event::ToastDismissed&) -> std::optional<Hint> {
                interrupt();
                m_toast_busy = false;
                m_last_change_ms = now;
                return std::nullopt;
            },
            [&](const hint_event::ToastTaken&) -> std::optional<Hint> {
                interrupt();
                m_toast_busy = true;
                m_last_change_ms = now;
                return std::nullopt;
            },
            [&](const hint_event::ToastGone&) -> std::optional<Hint> {
                if (m_on_screen)
                    m_on_screen.reset();
                else
                    m_toast_busy = false;
                m_last_change_ms = now;
                if (hold || !m_captures.empty())
                    return std::nullopt;
                return show_waiting(now);
            },
            [&](const hint_event::Tick&) -> std::optional<Hint> {
                if (now >= m_last_change_ms && now - m_last_change_ms >= hint_stale_toast_ms) {
                    m_toast_busy = false;
                    m_on_screen.reset();
                }
                bool free = !hold && m_captures.empty() && !m_toast_busy && !m_on_screen
                    && now >= m_last_change_ms && now - m_last_change_ms >= hint_quiet_ms;
                if (!free)
                    return std::nullopt;
                return show_waiting(now);
            },
            [&](const hint_event::CaptureStarted& e) -> std::optional<Hint> {
                m_captures.push_back({ e.id, now });
                m_last_change_ms = now;
                return std::nullopt;
            },
            [&](const hint_event::Finished& e) -> std::optional<Hint> {
                std::erase_if(m_captures, [&](const InFlight& f) { return f.id == e.id; });
                std::erase_if(m_jobs, [&](const InFlight& f) { return f.id == e.id; });
                m_last_change_ms = now;
                return std::nullopt;
            },
            [&](const hint_event::VideoInUse& e) -> std::optional<Hint> {
                if (m_video_in_use && !e.in_use)
                    m_last_change_ms = now;
                m_video_in_use = e.in_use;
                return std::nullopt;
            },
            [&](const hint_event::JobStarted& e) -> std::optional<Hint> {
                m_jobs.push_back({ e.id, now });
                return std::nullopt;
            },
        },
        event);
}

HintGate::HintGate(HintGateSeams seams)
    : m_seams(std::move(seams))
{
}

std::uint64_t HintGate::now_ms() const { return m_seams.clock ? base::now_ms(*m_seams.clock) : base::now_ms(); }

void HintGate::display(const Hint& hint, std::string_view line)
{
    if (m_seams.log)
        m_seams.log(line);
    if (hint.os_notification)
        m_seams.host->notify(hint);
    m_seams.host->show_hint_toast(hint);
}

std::pair<std::optional<Hint>, bool> HintGate::step(const HintQueueEvent& event)
{
    // Both tests read other subsystems' state: they run before the lock.
    bool hold = m_seams.host->hold();
    bool video = m_seams.host->video_in_use();
    std::lock_guard lock(m_mutex);
    std::uint64_t now = now_ms();
    (void)m_queue.step(hint_event::VideoInUse { video }, now, hold);
    auto shown = m_queue.step(event, now, hold);
    return { std::move(shown), m_queue.waiting() };
}

void HintGate::request(const HintQueueEvent& event)
{
    auto [shown, waiting] = step(event);
    if (shown)
        display(*shown, "[hint] shown");
    else if (waiting && m_seams.log)
        m_seams.log("[hint] held until the capture toast is gone");
    if (waiting && !m_pump_running.exchange(true)) {
        if (m_seams.spawn)
            m_seams.spawn([this] { pump(); });
        else
            m_pump_running.store(false);
    }
}

bool HintGate::pump_pass()
{
    auto [shown, waiting] = step(hint_event::Tick {});
    if (shown)
        display(*shown, "[hint] shown after the capture settled");
    return waiting;
}

void HintGate::pump()
{
    using namespace std::chrono_literals;
    for (;;) {
        bool go_on = true;
        if (m_seams.sleep)
            go_on = m_seams.sleep(500ms);
        else if (m_seams.clock)
            m_seams.clock->sleep_for(500ms);
        else
            platform::system_clock().sleep_for(500ms);
        if (!go_on) {
            m_pump_running.store(false);
            return;
        }
        if (pump_pass())
            continue;
        m_pump_running.store(false);
        bool again = false;
        {
            std::lock_guard lock(m_mutex);
            again = m_queue.waiting();
        }
        // A hint that arrived after the last pass, while its producer still
        // saw this pump running, would otherwise wait without a pump.
        if (!again || m_pump_running.exchange(true))
            return;
    }
}

}
