#include "input/key_hook.h"

#include "input/accelerator.h"

namespace orvane::input {

namespace {

    constexpr std::uint32_t k_escape = 0xff1b;
    constexpr std::uint32_t k_print = 0xff61;
    constexpr std::uint32_t k_v = 0x76;
    constexpr std::uint64_t k_esc_repeat_ms = 1'000;
    constexpr std::uint64_t k_esc_recent_ms = 250;

}

std::optional<DoubleTapSlot> modifier_class(std::uint32_t key)
{
    if (key == key_control_l || key == key_control_r)
        return DoubleTapSlot::ctrl;
    if (key == key_shift_l || key == key_shift_r)
        return DoubleTapSlot::shift;
    if (key == key_alt_l || key == key_alt_r)
        return DoubleTapSlot::alt;
    return std::nullopt;
}

std::string inapp_key_name(std::uint32_t key)
{
    if (key >= '0' && key <= '9')
        return std::string(1, char(key));
    if (key >= 'a' && key <= 'z')
        return std::string(1, char(key));
    if (key >= key_f1 && key < key_f1 + 24)
        return "f" + std::to_string(key - key_f1 + 1);
    if (key >= key_keypad_0 && key < key_keypad_0 + 10)
        return "numpad" + std::to_string(key - key_keypad_0);
    return {};
}

KeyHook::KeyHook(HookSeams seams)
    : m_seams(std::move(seams))
{
    if (!m_seams.host)
        m_seams.host = std::make_shared<KeyHookHost>();
}

void KeyHook::spoil_all_taps()
{
    for (auto& slot : m_slots)
        slot.clean = false;
}

bool KeyHook::esc_key_down(bool live_down) const
{
    if (live_down)
        return true;
    // A typed Esc is down for less than one look of a watcher that polls.
    if (ms_since(now(), m_esc_pressed.load()) < k_esc_recent_ms)
        return true;
    auto age = ms_since(now(), m_esc_last.load());
    return m_esc_down.load() ? age < k_esc_repeat_ms : age < k_esc_recent_ms;
}

KeyHook::Stamps KeyHook::stamps() const
{
    return { .ctrl_events = m_ctrl_events.load(),
        .injected_ctrl = m_injected_ctrl.load(),
        .injected_other = m_injected_other.load(),
        .physical_not_ctrl = m_physical_not_ctrl.load(),
        .last_any = m_last_any.load(),
        .last_ctrl = m_last_ctrl.load() };
}

HookDecision KeyHook::on_event(const KeyEvent& event)
{
    if (event.phase == KeyPhase::none)
        return HookDecision::pass;
    const auto t = now();
    const auto slot_of_key = modifier_class(event.key);
    const bool is_ctrl = slot_of_key == DoubleTapSlot::ctrl;
    m_last_any = t;
    if (is_ctrl)
        m_last_ctrl = t;
    if (event.phase == KeyPhase::down) {
        if (event.injected && is_ctrl)
            m_injected_ctrl = t;
        else if (event.injected && !slot_of_key)
            m_injected_other = t;
        else if (!event.injected && !is_ctrl)
            m_physical_not_ctrl = t;
    }
    // Kept only while something Esc cancels runs; otherwise Esc is the
    // focused window's alone.
    if (event.key == k_escape && event.phase == KeyPhase::down && m_seams.host->busy())
        m_esc_pressed = t;
    if (event.key == k_escape && !event.injected) {
        if (event.phase == KeyPhase::down) {
            bool busy = m_seams.host->busy();
            if (m_esc_down.load() && ms_since(t, m_esc_last.load()) < k_esc_repeat_ms) {
                m_esc_last = t; // auto-repeat of a taken press
                return HookDecision::take;
            }
            if (busy) {
                m_esc_down = true;
                m_esc_last = t;
                m_seams.host->esc_cancel();
                return HookDecision::take;
            }
            m_esc_down = false;
        } else if (m_esc_down.exchange(false)) {
            return HookDecision::take;
        }
        return on_other(event);
    }
    if (event.key == k_print) {
        if (event.phase == KeyPhase::down) {
            spoil_all_taps();
            if (m_printscreen_down.load())
                return m_printscreen_taken.load() ? HookDecision::take : on_other(event);
            m_printscreen_down = true;
            bool answer = m_seams.host->printscreen_check();
            m_printscreen_taken = answer;
            return answer ? HookDecision::take : on_other(event);
        }
        bool seen = m_printscreen_down.exchange(false);
        bool taken = m_printscreen_taken.exchange(false);
        if (!seen)
            taken = m_seams.host->printscreen_check();
        return taken ? HookDecision::take : on_other(event);
    }
    if (slot_of_key)
        return on_modifier(event, *slot_of_key);
    return on_other(event);
}

HookDecision KeyHook::on_modifier(const KeyEvent& event, DoubleTapSlot which)
{
    auto& slot = m_slots[std::size_t(which)];
    if (which == DoubleTapSlot::ctrl)
        ++m_ctrl_events;
    if (event.phase == KeyPhase::down) {
        bool other = false;
        for (std::size_t c = 0; c < m_slots.size(); ++c) {
            if (c != std::size_t(which) && m_slots[c].down.load()) {
                m_slots[c].clean = false;
                other = true;
            }
        }
        if (slot.down.load())
            return HookDecision::pass;
        slot.down = true;
        slot.down_injected = event.injected;
        slot.clean = !other;
        return HookDecision::pass;
    }
    if (!slot.down.load())
        return HookDecision::pass;
    // An injected release does not end a press that began physically.
    if (event.injected && !slot.down_injected.load())
        return HookDecision::pass;
    slot.down = false;
    slot.down_injected = false;
    if (slot.clean.exchange(false)) {
        const auto t2 = now();
        auto last = slot.last_tap.load();
        if (last != 0 && ms_since(t2, last) < double_tap_pair_ms) {
            slot.last_tap = 0;
            m_seams.host->fire_double_tap(which);
        } else {
            slot.last_tap = t2;
        }
    }
    return HookDecision::pass;
}

HookDecision KeyHook::on_other(const KeyEvent& event)
{
    if (event.phase == KeyPhase::up) {
        std::uint32_t swallowed = event.key;
        if (event.key != 0 && m_swallowed.compare_exchange_strong(swallowed, 0))
            return HookDecision::take;
        return HookDecision::pass;
    }
    for (auto& slot : m_slots)
        if (!event.injected || slot.down_injected.load())
            slot.clean = false;
    if (event.key != 0 && event.key == m_swallowed.load())
        return HookDecision::take;
    if (m_seams.host->inapp_listed_any()) {
        auto name = inapp_key_name(event.key);
        if (name.empty())
            return HookDecision::pass;
        auto mask = m_seams.host->live_mask();
        if (m_seams.host->inapp_match(mask, name)) {
            m_swallowed = event.key;
            return HookDecision::take;
        }
    }
    if (event.key == k_v && !event.injected && m_seams.host->clip_seq_counting()) {
        auto mask = m_seams.host->live_mask();
        if ((mask & mod_control) && !(mask & mod_alt))
            m_seams.host->clip_seq_advance();
    }
    return HookDecision::pass;
}

}
