#pragma once

// Keys taken only while something needs them, so that other applications
// get them back at once: Esc while a region session, a standby recording, a
// scroll capture or the clip popup can be cancelled; Enter and the up and
// down arrows while the overlay waits; F while a recording's region is
// chosen. When another client holds Esc, a poller watches the key during the
// region session instead.

#include "input/registration.h"

#include <atomic>
#include <functional>
#include <string_view>

namespace orvane::input {

struct SessionKeyView {
    std::function<int()> safe_mode_level;
    std::function<bool()> region_session_recent;
    std::function<bool()> region_session_recording;
    std::function<std::uint64_t()> region_session_counter;
    std::function<bool()> standby_active;
    std::function<bool()> scroll_capture_running;
    std::function<bool()> clip_popup_shown;
    std::function<bool()> clip_popup_no_activate;
    std::function<bool()> clip_popup_opening; // an opening is in progress
    std::function<bool()> hello_prompt_recent;
    std::function<bool()> escape_down; // the live state of the Esc key
    std::function<void(std::string_view reason)> cancel_region_capture;
    std::function<void(bool)> set_clip_nav_keys_flag;
    std::function<void(bool)> emit_fullscreen_key_held;
    // Runs the job on the main thread; false when it could not be posted.
    std::function<bool(std::function<void()>)> run_on_main;
    // Any bare-F accelerator among the hotkeys keeps F from being taken.
    std::function<bool()> bare_f_bound;
};

class SessionKeys {
public:
    SessionKeys(HotkeyRegistry& registry, SessionKeyView view);
    ~SessionKeys();

    // Main thread: registers or gives back Esc to match the present need.
    void esc_grab();
    // Any thread: esc_grab on the main thread 60 ms later.
    void schedule_esc_grab_refresh();
    // Main thread, at the end of the freeze step: Enter, ArrowUp, ArrowDown,
    // and F for a recording session.
    void region_fullscreen_key();
    void release_fullscreen_key();
    // Gives F back unless it belongs to a newer session than `session`.
    void release_temp_shortcut(std::uint64_t session, bool keep_current);
    // Gives the session keys back unless the clip popup needs them, then F.
    void session_keys_guard();
    bool esc_poller_running() const { return m_poller_running.load(); }

private:
    bool read(const std::function<bool()>& f) const { return f && f(); }
    void esc_poller(std::string_view reason);

    HotkeyRegistry& m_registry;
    SessionKeyView m_view;
    std::atomic<bool> m_poller_running { false };
    std::atomic<int> m_threads { 0 };
    std::atomic<bool> m_stopping { false };
};

}
