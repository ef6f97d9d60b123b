#pragma once

// The hotkeys' shared record: the registration passes, the dispatch of a
// press, the session keys, the double taps and the key observer with its two
// pollers, the in-app priority shortcuts and a page's pause. Managed in the
// state registry by the hotkeys module; peers reach it through input/face.h.

#include "input/dispatch.h"
#include "input/double_tap.h"
#include "input/key_hook.h"
#include "input/key_pollers.h"
#include "input/registration.h"
#include "input/session_keys.h"
#include "platform/clock.h"
#include "platform/global_shortcuts.h"
#include "platform/key_observer.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::input {

// A pause asked for by a page (the settings view's shortcut recorder) ends
// when that page goes away or reloads, or after this long, so hotkeys never
// stay off because a page forgot to turn them back on.
inline constexpr std::chrono::milliseconds page_pause_limit { hotkeys_pause_ms };
inline constexpr std::uint64_t inapp_debounce_ms = 350;

class Hotkeys {
public:
    Hotkeys(platform::GlobalShortcuts& shortcuts, platform::Clock& clock, RegistrationHooks hooks,
        SessionView view, std::shared_ptr<SessionCalls> calls, HotkeyActions actions, SessionKeyView session_keys,
        DoubleTapHooks double_tap, HookSeams hook);
    ~Hotkeys();

    HotkeyRegistry& registry() { return m_registry; }
    HotkeyDispatch& dispatch() { return m_dispatch; }
    SessionKeys& session_keys() { return m_session_keys; }
    DoubleTapGate& double_tap() { return m_double_tap; }
    KeyHook& hook() { return m_hook; }

    // The start-up step: watches the keys from now on. A display without
    // raw key events leaves the double taps to the main page.
    void start_observer();
    // Starts the Ctrl poller and the in-app poller, which run until the
    // record goes; nothing without the key observer.
    struct PollerHooks {
        std::function<bool()> main_front;                  // the main window is in front
        std::function<void(std::string)> deliver_inapp;    // after the debounce
        std::function<std::string()> foreground_app;
        std::function<void(std::string_view)> log;
    };
    void start_pollers(PollerHooks hooks);
    // Esc is down now, also when its press was taken from its window.
    bool esc_key_down();
    // One of `keys` is down now; false before the observer runs.
    bool any_key_down(std::span<const std::uint32_t> keys);
    // The modifier bits held now (0 before the observer runs).
    std::uint32_t live_mask_now() { return live_mask(); }
    bool print_key_is_desktops() const { return m_registry.print_key_is_desktops(); }
    // Another client holds the whole keyboard (false before the observer runs).
    bool keyboard_held_elsewhere();

    // The in-app priority shortcuts of the main page, as the page writes
    // them; kept in canonical text, each once, texts naming no key dropped.
    void set_inapp_priority(const std::vector<std::string>& accelerators);
    bool inapp_priority_listed(std::string_view canonical) const;
    bool inapp_priority_any() const { return m_inapp_active.load(); }
    std::vector<std::string> inapp_priority() const;
    // One press seen by two paths (the global shortcut and the key
    // observer) is delivered once: false within 350 ms of the last delivery
    // of the same combination.
    bool inapp_debounce(std::string_view canonical, std::uint64_t now_ms);

    // Main thread. A page's pause: remembers the page so that its going away
    // ends the pause; `watch` tells whether the window is still there.
    void pause_for_page(std::string label, std::function<bool(std::string_view)> window_exists,
        std::function<void(std::function<void()>)> run_on_main);
    void resume_from_page();
    // The window's page loaded again (or the window went away): a pause it
    // asked for ends.
    void page_gone(std::string_view label);

private:
    std::uint32_t live_mask();

    HotkeyRegistry m_registry;
    HotkeyDispatch m_dispatch;
    SessionKeys m_session_keys;
    DoubleTapGate m_double_tap;
    KeyHook m_hook;
    std::mutex m_observer_mutex;
    std::unique_ptr<platform::KeyObserver> m_observer;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_inapp;
    std::vector<CanonicalShortcut> m_inapp_keys; // those of m_inapp the poller can read
    PressSignal m_presses;
    std::vector<std::thread> m_pollers;
    std::atomic<bool> m_inapp_active { false };
    std::mutex m_debounce_mutex;
    std::map<std::string, std::uint64_t, std::less<>> m_inapp_delivered;
    std::string m_paused_by;
    std::uint64_t m_pause_generation = 0;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
};

}
