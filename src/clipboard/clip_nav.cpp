#include "clipboard/clip_nav.h"

#include "platform/key_names.h"

#include <fmt/format.h>

#include <vector>

namespace orvane::clipboard {

namespace {

    platform::Shortcut bare(std::string_view name)
    {
        return { 0, platform::key_code_for_name(name).value_or(0) };
    }

    template<class F, class... A> auto ask(const F& f, bool fallback, A&&... args)
    {
        return f ? f(std::forward<A>(args)...) : fallback;
    }

}

std::string side_mask_text(std::uint8_t mask)
{
    std::string bits = "0b";
    for (int bit = 6; bit >= 0; --bit)
        bits += (mask >> bit) & 1 ? '1' : '0';
    return bits;
}

ClipNavKeys::ClipNavKeys(ClipPopupState& state, ClipNavSeams seams)
    : m_state(state)
    , m_seams(std::move(seams))
{
}

void ClipNavKeys::log(std::string_view line) const
{
    if (m_seams.log)
        m_seams.log(line);
}

bool ClipNavKeys::wanted() const
{
    return !ask(m_seams.paused, false) && m_state.no_activate.load()
        && (m_state.shown.load() || m_state.openings.load() != 0);
}

int ClipNavKeys::held_side_key(std::uint32_t key) const
{
    for (std::size_t i = 0; i < nav_side_keys.size(); ++i)
        if (bare(nav_side_keys[i]).key == key)
            return (m_side_mask.load() >> i) & 1 ? int(i) : -1;
    return -1;
}

void ClipNavKeys::run(bool defer_release)
{
    const bool shown_no_activate = m_state.no_activate.load() && m_state.shown.load();
    if (shown_no_activate && !ask(m_seams.pinned, false)) {
        const std::uint64_t now = m_seams.now_ms ? m_seams.now_ms() : 0;
        const std::uint64_t last = m_state.last_activity_ms.load();
        if (now > last && now - last > nav_idle_limit_ms) {
            log("[clip-nav] idle past the limit -> close the no-activate popup");
            if (m_seams.hide)
                m_seams.hide();
        }
    }
    if (ask(m_seams.paused, false) && m_state.no_activate.load() && m_state.shown.load()) {
        log("[clip-nav] hotkeys are paused -> close the no-activate popup");
        if (m_seams.hide)
            m_seams.hide();
    }
    if (defer_release && (m_on.load() || m_side_mask.load() != 0) && !wanted() && ask(m_seams.key_held, false)) {
        log("[clip-nav] a held key is still down -> release after it is up");
        if (m_seams.spawn_key_watch)
            m_seams.spawn_key_watch();
        return;
    }
    if (!m_seams.shortcuts)
        return;
    base_keys(wanted());
    side_keys(wanted());
}

void ClipNavKeys::base_keys(bool wanted)
{
    auto& keys = *m_seams.shortcuts;
    auto all_registered = [&] {
        for (auto name : nav_base_keys)
            if (!keys.is_registered(bare(name)))
                return false;
        return true;
    };
    const bool missing = !all_registered();
    if (!wanted) {
        if (m_on.load() && !missing && !ask(m_seams.overlay_owns_keys, false)) {
            for (auto name : nav_base_keys)
                (void)keys.unregister(bare(name));
            log("[clip-nav] off");
        }
        // A key already gone, or the overlay's own use of the same keys: the
        // registrations stay as they are.
        m_on = false;
        return;
    }
    if (!missing) {
        m_on = true;
        return;
    }
    std::vector<platform::Shortcut> taken;
    for (auto name : nav_base_keys) {
        auto key = bare(name);
        if (keys.is_registered(key))
            continue;
        if (keys.register_shortcut(key))
            taken.push_back(key);
    }
    if (all_registered()) {
        m_on = true;
        log("[clip-nav] on");
        return;
    }
    for (auto key : taken)
        (void)keys.unregister(key);
    m_on = false;
    log("[clip-nav] on FAILED (a key is held by another app) -> take focus");
    // The popup takes the focus, so it no longer wants any key: the side
    // keys below are left or given back.
    if (m_seams.take_focus)
        m_seams.take_focus();
}

void ClipNavKeys::side_keys(bool wanted)
{
    auto& keys = *m_seams.shortcuts;
    const std::uint8_t old = m_side_mask.load();
    std::uint8_t now = 0;
    for (std::size_t i = 0; i < nav_side_keys.size(); ++i) {
        const auto key = bare(nav_side_keys[i]);
        const std::uint8_t bit = std::uint8_t(1u << i);
        const bool registered = keys.is_registered(key);
        if (!wanted) {
            if ((old & bit) && registered)
                (void)keys.unregister(key);
            continue;
        }
        if (registered) {
            // Held before this popup took it: another part of the program
            // owns it, and it stays theirs.
            if (old & bit)
                now |= bit;
            continue;
        }
        (void)keys.register_shortcut(key);
        if (keys.is_registered(key))
            now |= bit;
    }
    m_side_mask = now;
    if (now != old)
        log(fmt::format("[clip-nav] side keys held={} (was {}) wanted={}", side_mask_text(now), side_mask_text(old),
            wanted));
}

}
