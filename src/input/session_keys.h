#pragma once

// Keys taken only while something needs them, so that other applications
// get them back at once: Esc while a region session, a standby recording, a
// scroll capture or the clip popup can be cancelled; Enter and the up and
// down arrows while the overlay waits; F while a recording's region is
// chosen. When another client holds Esc, a poller watches the key during the
// region session instead.

#include "input/registration.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::input {

// The states of the sessions that need the keys, and the calls the keys
// make. Called on the main thread and on the refresh and poller threads.
// Each default answers as when nothing is there: no session, no popup, no
// binding, nothing to call.
class SessionKeyHost {
public:
    virtual ~SessionKeyHost() = default;
    // False at safe-mode level 0, where Esc is never taken.
    virtual bool esc_grab_allowed() { return true; }
    virtual bool region_session_recent() { return false; }
    virtual bool region_session_recording() { return false; }
    virtual std::uint64_t region_session_counter() { return 0; }
    virtual bool standby_active() { return false; }
    virtual bool scroll_capture_running() { return false; }
    virtual bool clip_popup_shown() { return false; }
    virtual bool clip_popup_no_activate() { return false; }
    // An opening of the clip popup is in progress.
    virtual bool clip_popup_opening() { return false; }
    virtual bool hello_prompt_recent() { return false; }
    // The live state of the Esc key.
    virtual bool escape_down() { return false; }
    virtual void cancel_region_capture(std::string_view reason) { (void)reason; }
    virtual void set_clip_nav_keys_flag(bool on) { (void)on; }
    virtual void emit_fullscreen_key_held(bool held) { (void)held; }
    // Any bare-F accelerator among the hotkeys keeps F from being taken.
    virtual bool bare_f_bound() { return false; }
};

struct SessionKeyView {
    // Null: the defaults of every call.
    std::shared_ptr<SessionKeyHost> host;
    // Runs the job on the main thread; false when it could not be posted.
    std::function<bool(std::function<void()>)> run_on_main;
};

class SessionKeys {
public:
    SessionKeys(HotkeyRegistry& registry, SessionKeyView view);
    ~SessionKeys();

    // Main thread: registers or gives back Esc to match the present need.
    void esc_grab();
    // Any thread: Esc taken on the main thread at once when needed, and
    // matched to the need there 60 ms later.
    void schedule_esc_grab_refresh();
    // Main thread, at the end of the freeze step: Enter, ArrowUp, ArrowDown,
    // and F for a recording session.
    void region_fullscreen_key();
    // Any thread: region_fullscreen_key on the main thread. The overlay never
    // takes the focus, so these keys reach it only through the grab.
    void take_region_keys();
    // Any thread: 60 ms after a region session ended, on the main thread,
    // the session keys go back (session_keys_guard) unless a newer session
    // is recent by then.
    void schedule_session_keys_check();
    void release_fullscreen_key();
    // Gives F back unless it belongs to a newer session than `session`.
    void release_temp_shortcut(std::uint64_t session, bool keep_current);
    // Gives the session keys back unless the clip popup needs them, then F.
    void session_keys_guard();
    bool esc_poller_running() const { return m_poller_running.load(); }

private:
    // Takes Esc when something needs it; lets it go as well unless told not to.
    void esc_grab(bool may_let_go);
    void esc_poller(std::string_view reason);
    // Runs `job` on the main thread 60 ms from now.
    void later_on_main(std::function<void()> job);
    // Runs `job` on a thread of its own that the destructor waits out; it
    // counts until the job's closure goes, run or dropped. False when no
    // thread could be made.
    bool start_counted(std::string name, std::function<void()> job);

    HotkeyRegistry& m_registry;
    SessionKeyView m_view;
    std::atomic<bool> m_poller_running { false };
    std::atomic<int> m_threads { 0 };
    std::atomic<bool> m_stopping { false };
};

}
