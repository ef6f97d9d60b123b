#include "input/hotkeys.h"

#include "base/threads.h"

#include <fmt/format.h>

#include <algorithm>
#include <thread>

namespace orvane::input {

namespace {

    constexpr auto k_page_watch_interval = std::chrono::milliseconds(500);

    // The modifier bits and the keys that hold them.
    struct ModifierKeys {
        std::uint32_t left, right, bit;
    };
    constexpr ModifierKeys k_modifier_keys[] = { { key_control_l, key_control_r, mod_control },
        { key_alt_l, key_alt_r, mod_alt }, { key_shift_l, key_shift_r, mod_shift }, { 0xffeb, 0xffec, mod_super } };

    std::uint32_t mask_of_held(const std::vector<std::uint32_t>& keys)
    {
        std::uint32_t mask = 0;
        for (auto row : k_modifier_keys)
            if (std::ranges::find(keys, row.left) != keys.end() || std::ranges::find(keys, row.right) != keys.end())
                mask |= row.bit;
        return mask;
    }

    // The Ctrl poller's taps go through the hook's stamps and the same
    // double-tap gate as the observer's.
    class HookCtrlTaps final : public CtrlTapHost {
    public:
        HookCtrlTaps(KeyHook& hook, DoubleTapGate& double_tap, std::function<std::string()> foreground_app)
            : m_hook(hook)
            , m_double_tap(double_tap)
            , m_foreground_app(std::move(foreground_app))
        {
        }
        KeyHook::Stamps stamps() override { return m_hook.stamps(); }
        void spoil_taps() override { m_hook.spoil_all_taps(); }
        void fire() override { (void)m_double_tap.fire(DoubleTapSlot::ctrl, DoubleTapRoute::poller); }
        std::string foreground_app() override { return m_foreground_app ? m_foreground_app() : std::string("?"); }

    private:
        KeyHook& m_hook;
        DoubleTapGate& m_double_tap;
        std::function<std::string()> m_foreground_app;
    };

}

Hotkeys::Hotkeys(platform::GlobalShortcuts& shortcuts, platform::Clock& clock, RegistrationHooks hooks,
    SessionView view, std::shared_ptr<SessionCalls> calls, HotkeyActions actions, SessionKeyView session_keys,
    DoubleTapHooks double_tap, HookSeams hook)
    : m_registry(shortcuts, clock, std::move(hooks))
    , m_dispatch(m_registry, std::move(view), std::move(calls), std::move(actions))
    , m_session_keys(m_registry, std::move(session_keys))
    , m_double_tap(clock, std::move(double_tap))
    , m_hook(std::move(hook))
{
}

void Hotkeys::start_observer()
{
    std::lock_guard lock(m_observer_mutex);
    if (m_observer)
        return;
    auto made = platform::make_x11_key_observer(
        [this](const platform::ObservedKey& key) {
            (void)m_hook.on_event({ key.pressed ? KeyPhase::down : KeyPhase::up, key.key, key.injected });
        },
        [this] { m_presses.note_press(); });
    if (!made) {
        m_registry.diagnostic_log("[doublekey] key observer unavailable: " + made.error());
        return;
    }
    m_observer = std::move(*made);
}

std::uint32_t Hotkeys::live_mask()
{
    std::lock_guard lock(m_observer_mutex);
    if (!m_observer)
        return 0;
    std::uint32_t mask = 0;
    for (auto row : k_modifier_keys)
        if (m_observer->key_down(row.left) || m_observer->key_down(row.right))
            mask |= row.bit;
    return mask;
}

bool Hotkeys::keyboard_held_elsewhere()
{
    std::lock_guard lock(m_observer_mutex);
    return m_observer && m_observer->keyboard_held_elsewhere();
}

bool Hotkeys::any_key_down(std::span<const std::uint32_t> keys)
{
    std::lock_guard lock(m_observer_mutex);
    if (!m_observer)
        return false;
    for (auto key : keys)
        if (m_observer->key_down(key))
            return true;
    return false;
}

bool Hotkeys::esc_key_down()
{
    bool live = false;
    {
        std::lock_guard lock(m_observer_mutex);
        live = m_observer && m_observer->key_down(0xff1b);
    }
    return m_hook.esc_key_down(live);
}

void Hotkeys::start_pollers(PollerHooks hooks)
{
    {
        std::lock_guard lock(m_observer_mutex);
        if (!m_observer || !m_pollers.empty())
            return;
    }
    auto held_now = [this]() -> std::optional<platform::HeldKeys> {
        std::lock_guard lock(m_observer_mutex);
        if (!m_observer)
            return std::nullopt;
        return m_observer->held_now();
    };
    m_pollers.emplace_back([this, held_now, hooks] {
        HookCtrlTaps taps(m_hook, m_double_tap, hooks.foreground_app);
        CtrlTapPoller poller(taps, hooks.log);
        run_key_sampling(m_presses, ctrl_poll_interval, [&] {
            auto held = held_now();
            if (held)
                poller.step(ctrl_sample_of(held->keys, held->pointer_button), m_hook.now_ms());
            return held && (!held->keys.empty() || held->pointer_button);
        });
    });
    m_pollers.emplace_back([this, held_now, hooks] {
        InappKeyPoller poller;
        run_key_sampling(m_presses, inapp_poll_interval, [&] {
            std::vector<CanonicalShortcut> list;
            if (m_inapp_active.load()) {
                std::lock_guard lock(m_mutex);
                list = m_inapp_keys;
            }
            if (list.empty()) {
                (void)poller.step(false, list, 0, {});
                return false;
            }
            // Read whether the window is in front or not: keys held while it
            // comes to the front count as a press.
            auto held = held_now();
            if (!held)
                return false;
            bool front = hooks.main_front && hooks.main_front();
            auto texts = poller.step(front, list, mask_of_held(held->keys), [&held](std::uint32_t key) {
                return std::ranges::find(held->keys, key) != held->keys.end();
            });
            for (auto& text : texts)
                if (inapp_debounce(text, m_hook.now_ms()) && hooks.deliver_inapp)
                    hooks.deliver_inapp(std::move(text));
            return !held->keys.empty();
        });
    });
}

Hotkeys::~Hotkeys()
{
    m_presses.stop();
    for (auto& thread : m_pollers)
        if (thread.joinable())
            thread.join();
    m_alive->store(false);
    m_registry.shortcuts().set_handler({});
}

void Hotkeys::set_inapp_priority(const std::vector<std::string>& accelerators)
{
    std::vector<std::string> kept;
    for (const auto& text : accelerators)
        if (auto canonical = parse_inapp_accelerator(text); canonical && std::ranges::find(kept, *canonical) == kept.end())
            kept.push_back(std::move(*canonical));
    std::vector<CanonicalShortcut> keys;
    for (const auto& text : kept)
        if (auto parsed = parse_canonical_accelerator(text); parsed && inapp_key_code(*parsed) != 0)
            keys.push_back(std::move(*parsed));
    std::lock_guard lock(m_mutex);
    m_inapp_active.store(!kept.empty());
    m_inapp = std::move(kept);
    m_inapp_keys = std::move(keys);
}

bool Hotkeys::inapp_debounce(std::string_view canonical, std::uint64_t now_ms)
{
    std::lock_guard lock(m_debounce_mutex);
    auto found = m_inapp_delivered.find(canonical);
    if (found != m_inapp_delivered.end() && now_ms >= found->second && now_ms - found->second < inapp_debounce_ms)
        return false;
    m_inapp_delivered.insert_or_assign(std::string(canonical), now_ms);
    return true;
}

bool Hotkeys::inapp_priority_listed(std::string_view canonical) const
{
    std::lock_guard lock(m_mutex);
    return std::ranges::find(m_inapp, canonical) != m_inapp.end();
}

std::vector<std::string> Hotkeys::inapp_priority() const
{
    std::lock_guard lock(m_mutex);
    return m_inapp;
}

void Hotkeys::pause_for_page(std::string label, std::function<bool(std::string_view)> window_exists,
    std::function<void(std::function<void()>)> run_on_main)
{
    std::uint64_t generation;
    {
        std::lock_guard lock(m_mutex);
        m_paused_by = label;
        generation = ++m_pause_generation;
    }
    m_registry.pause();
    // The watch asks the main thread whether the page's window is still
    // there; the answer and the resume both happen there.
    auto watch = [this, alive = m_alive, label = std::move(label), generation,
                     window_exists = std::move(window_exists), run_on_main = std::move(run_on_main)] {
        auto started = std::chrono::steady_clock::now();
        while (alive->load()) {
            std::this_thread::sleep_for(k_page_watch_interval);
            if (!alive->load())
                return;
            {
                std::lock_guard lock(m_mutex);
                if (m_pause_generation != generation || m_paused_by.empty())
                    return;
            }
            bool expired = std::chrono::steady_clock::now() - started >= page_pause_limit;
            run_on_main([this, alive, label, generation, expired, window_exists] {
                if (!alive->load())
                    return;
                {
                    std::lock_guard lock(m_mutex);
                    if (m_pause_generation != generation || m_paused_by.empty())
                        return;
                }
                if (expired || !window_exists(label)) {
                    m_registry.diagnostic_log(fmt::format(
                        "[hotkey] pause by '{}' ended: {}", label, expired ? "time-out" : "window gone"));
                    resume_from_page();
                }
            });
            if (expired)
                return;
        }
    };
    base::spawn_named("ov-page-pause", std::move(watch));
}

void Hotkeys::resume_from_page()
{
    {
        std::lock_guard lock(m_mutex);
        m_paused_by.clear();
        ++m_pause_generation;
    }
    m_registry.resume();
}

void Hotkeys::page_gone(std::string_view label)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_paused_by.empty() || m_paused_by != label)
            return;
    }
    m_registry.diagnostic_log(fmt::format("[hotkey] pause by '{}' ended: page reloaded", label));
    resume_from_page();
}

}
