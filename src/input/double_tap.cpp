#include "input/double_tap.h"

#include <fmt/format.h>

namespace orvane::input {

namespace {
    constexpr std::uint64_t k_debounce_log_ms = 2'000;
}

std::string_view route_name(DoubleTapRoute route)
{
    switch (route) {
    case DoubleTapRoute::llhook:
        return "llhook";
    case DoubleTapRoute::poller:
        return "poller";
    case DoubleTapRoute::webview:
        return "webview";
    case DoubleTapRoute::modhotkey:
        return "modhotkey";
    }
    return "?";
}

std::optional<DoubleTapSlot> slot_named(std::string_view name)
{
    if (name == "ctrl")
        return DoubleTapSlot::ctrl;
    if (name == "shift")
        return DoubleTapSlot::shift;
    if (name == "alt")
        return DoubleTapSlot::alt;
    return std::nullopt;
}

DoubleTapGate::DoubleTapGate(platform::Clock& clock, DoubleTapHooks hooks)
    : m_clock(clock)
    , m_hooks(std::move(hooks))
{
}

std::uint64_t DoubleTapGate::now_ms() const
{
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.wall_now().time_since_epoch()).count();
    return ms < 0 ? 0 : std::uint64_t(ms);
}

void DoubleTapGate::spawn(std::function<void()> job)
{
    if (m_hooks.spawn)
        m_hooks.spawn(std::move(job));
    else
        job();
}

bool DoubleTapGate::fire(DoubleTapSlot slot, DoubleTapRoute route)
{
    if (m_hooks.hotkeys_enabled && !m_hooks.hotkeys_enabled())
        return false;
    auto& last = m_last_fire[std::size_t(slot)];
    const auto t = now_ms();
    // Compare-and-swap: of two detectors reporting one double tap at the same
    // moment, exactly one moves the stamp and fires.
    auto seen = last.load();
    for (;;) {
        const auto age = t > seen ? t - seen : 0;
        if (age < double_tap_gate_ms) {
            auto logged = m_last_debounce_log.load();
            if ((t > logged ? t - logged : 0) >= k_debounce_log_ms
                && m_last_debounce_log.compare_exchange_strong(logged, t) && m_hooks.diagnostic_log)
                m_hooks.diagnostic_log(fmt::format("[dblkey] fire debounced slot={} age={}ms", int(slot), age));
            return false;
        }
        if (last.compare_exchange_weak(seen, t))
            break;
    }
    spawn([this, slot, route] { run(slot, route); });
    return true;
}

void DoubleTapGate::run(DoubleTapSlot slot, DoubleTapRoute route)
{
    if (m_hooks.diagnostic_log)
        m_hooks.diagnostic_log(fmt::format("[dblkey] double-tap fire slot={} route={}", int(slot), route_name(route)));
    auto action = m_hooks.action_of ? m_hooks.action_of(slot) : std::nullopt;
    if (!action)
        return;
    const auto& [text, popup_enabled] = *action;
    if ((text == "clipboard" || text == "templates") && !popup_enabled) {
        if (m_hooks.diagnostic_log)
            m_hooks.diagnostic_log(fmt::format(
                "[dblkey] suppressed slot={} action={} (clipboard_popup_enabled=false)", int(slot), text));
        return;
    }
    if (m_hooks.run_action)
        m_hooks.run_action(text);
}

}
