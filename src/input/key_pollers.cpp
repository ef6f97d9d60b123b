#include "input/key_pollers.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::input {

namespace {

    constexpr std::uint64_t k_clean_tap_max_ms = 401;
    constexpr std::uint64_t k_before_press_ms = 50;
    constexpr std::uint64_t k_unseen_log_gap_ms = 60'000;
    constexpr std::uint64_t k_stuck_log_gap_ms = 60'000;
    constexpr std::uint64_t k_dirty_log_gap_ms = 5'000;
    constexpr std::uint32_t k_super_l = 0xffeb, k_super_r = 0xffec;

    std::string age_text(std::uint64_t now, std::uint64_t stamp)
    {
        return stamp == 0 ? std::string("never") : fmt::format("{}ms", ms_since(now, stamp));
    }

    // Logs name modifier keys only: any other key could be part of what
    // the user types.
    std::string_view key_kind(std::uint32_t key)
    {
        switch (key) {
        case key_shift_l:
        case key_shift_r:
            return "Shift";
        case key_alt_l:
        case key_alt_r:
            return "Alt";
        case k_super_l:
        case k_super_r:
            return "Super";
        default:
            return "a key";
        }
    }

}

void PressSignal::note_press()
{
    {
        std::lock_guard lock(m_mutex);
        ++m_presses;
    }
    m_changed.notify_all();
}

void PressSignal::stop()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
    }
    m_changed.notify_all();
}

std::uint64_t PressSignal::presses() const
{
    std::lock_guard lock(m_mutex);
    return m_presses;
}

bool PressSignal::wait_after(std::uint64_t seen)
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopped || m_presses > seen; });
    return !m_stopped;
}

bool PressSignal::pause_for(std::chrono::milliseconds pause)
{
    std::unique_lock lock(m_mutex);
    return !m_changed.wait_for(lock, pause, [&] { return m_stopped; });
}

void run_key_sampling(PressSignal& presses, std::chrono::milliseconds interval, const std::function<bool()>& sample)
{
    while (true) {
        // Counted before the look, so a press during it is not slept through.
        const auto seen = presses.presses();
        const bool held = sample();
        if (!(held ? presses.pause_for(interval) : presses.wait_after(seen)))
            return;
    }
}

CtrlSample ctrl_sample_of(const std::vector<std::uint32_t>& keys_held, bool pointer_button)
{
    CtrlSample sample { .pointer_button = pointer_button };
    for (auto key : keys_held) {
        if (key == key_control_l || key == key_control_r)
            sample.ctrl_down = true;
        else if (sample.other_key == 0)
            sample.other_key = key;
    }
    return sample;
}

CtrlTapPoller::CtrlTapPoller(CtrlTapHost& host, std::function<void(std::string_view)> log)
    : m_host(host)
    , m_log(std::move(log))
{
}

void CtrlTapPoller::step(const CtrlSample& sample, std::uint64_t now)
{
    // A pointer button spoils the taps of every modifier, as in Ctrl+click.
    if (sample.pointer_button && !m_pointer_was_down)
        m_host.spoil_taps();
    m_pointer_was_down = sample.pointer_button;
    // A pointer button counts as another key held with Ctrl.
    const std::uint32_t other = sample.other_key != 0 ? sample.other_key : sample.pointer_button ? 1u : 0u;
    if (sample.ctrl_down && !m_held) {
        m_first_dirty = 0;
        m_count_at_start = m_host.stamps().ctrl_events;
        m_start_key = other;
        m_dirty = false;
        m_press_start = now;
        m_held = true;
    } else if (sample.ctrl_down) {
        if (other != 0) {
            if (!m_dirty)
                m_first_dirty = other;
            m_dirty = true;
        }
    } else if (m_held) {
        released(now);
    }
}

void CtrlTapPoller::released(std::uint64_t now)
{
    m_held = false;
    const auto held = ms_since(now, m_press_start);
    const auto from = ms_since(m_press_start, k_before_press_ms);
    const auto stamps = m_host.stamps();
    const bool synthesized = stamps.injected_ctrl >= from && stamps.injected_other >= from;
    const bool other_seen = stamps.physical_not_ctrl >= from;
    const bool clean = !synthesized && !other_seen && held < k_clean_tap_max_ms && !m_dirty;
    auto log = [this](std::string_view line) {
        if (m_log)
            m_log(line);
    };
    if (clean) {
        const bool unseen = stamps.ctrl_events == m_count_at_start;
        if (unseen != m_unseen_memo) {
            m_unseen_memo = unseen;
            if (unseen && ms_since(now, m_last_unseen_log) >= k_unseen_log_gap_ms) {
                m_last_unseen_log = now;
                log(fmt::format("[dblkey] ctrl tap seen by poller but NOT by key observer hook_last_any={} "
                                "hook_last_ctrl={} fg={}",
                    age_text(now, stamps.last_any), age_text(now, stamps.last_ctrl),
                    m_host.foreground_app()));
            }
        }
        if (m_last_tap != 0 && ms_since(now, m_last_tap) < double_tap_pair_ms) {
            m_last_tap = 0;
            m_host.fire();
        } else {
            m_last_tap = now;
        }
        return;
    }
    const bool was_pending = m_last_tap != 0;
    m_last_tap = 0;
    if (held >= k_clean_tap_max_ms)
        return;
    if (m_dirty) {
        if (m_first_dirty != 0 && m_first_dirty == m_start_key && ms_since(now, m_last_stuck_log) >= k_stuck_log_gap_ms) {
            m_last_stuck_log = now;
            log(fmt::format("[dblkey] ctrl tap rejected: {} was already down when Ctrl went down (held or stuck "
                            "key) held={}ms",
                key_kind(m_first_dirty), held));
        }
        if (was_pending && ms_since(now, m_last_dirty_log) >= k_dirty_log_gap_ms) {
            m_last_dirty_log = now;
            log(fmt::format("[dblkey] ctrl tap rejected: dirty ({}) held={}ms", key_kind(m_first_dirty), held));
        }
        return;
    }
    // Fast typing followed by Ctrl gives one of these per press.
    if (m_last_stamp_log != 0 && ms_since(now, m_last_stamp_log) < k_dirty_log_gap_ms)
        return;
    m_last_stamp_log = now;
    log(fmt::format("[dblkey] ctrl tap rejected: inj_ctrl={} inj_nonmod={} nonc={} (from={})", stamps.injected_ctrl,
        stamps.injected_other, stamps.physical_not_ctrl, from));
}

std::uint32_t inapp_key_code(const CanonicalShortcut& shortcut)
{
    const auto vk = shortcut.vk;
    if (vk >= '0' && vk <= '9')
        return vk;
    if (vk >= 'A' && vk <= 'Z')
        return vk - 'A' + 'a';
    if (vk >= 0x60 && vk <= 0x69)
        return key_keypad_0 + (vk - 0x60);
    if (vk >= 0x70 && vk <= 0x87)
        return key_f1 + (vk - 0x70);
    return 0;
}

std::vector<std::string> InappKeyPoller::step(bool front, const std::vector<CanonicalShortcut>& list,
    std::uint32_t mask, const std::function<bool(std::uint32_t key)>& key_down)
{
    std::vector<std::string> deliver;
    if (!front) {
        // Whatever is held when the window comes back counts as a new press.
        m_was_down.clear();
        return deliver;
    }
    if (list.empty())
        return deliver;
    std::map<std::uint32_t, bool> now_down;
    for (const auto& entry : list)
        if (auto key = inapp_key_code(entry); key != 0 && !now_down.contains(key))
            now_down[key] = key_down(key);
    const bool ctrl = mask & mod_control, alt = mask & mod_alt, shift = mask & mod_shift,
               meta = mask & (mod_super | mod_meta);
    for (const auto& entry : list) {
        auto key = inapp_key_code(entry);
        if (key == 0 || !now_down[key])
            continue;
        auto before = m_was_down.find(key);
        if (before != m_was_down.end() && before->second)
            continue;
        if (entry.ctrl == ctrl && entry.alt == alt && entry.shift == shift && entry.meta == meta)
            deliver.push_back(entry.text);
    }
    m_was_down = std::move(now_down);
    return deliver;
}

}
