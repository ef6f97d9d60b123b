#pragma once

// What a press of a registered shortcut does: the session keys (Esc, Enter,
// the arrows, F, the clip popup's navigation keys) go to the region overlay,
// the clip popup or the main page by the state of the sessions; every other
// shortcut goes to the hotkey dispatch, which finds its action in the table
// and runs it on a thread of its own. The router runs on the shortcut
// service's thread and does no slow work there.

#include "input/hotkey_actions.h"
#include "input/registration.h"
#include "platform/global_shortcuts.h"

#include <array>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace orvane::input {

// The states of other subsystems the routing reads. Unset members read as
// false (a route to the region key router reads as "dispatch").
struct SessionView {
    std::function<bool()> standby_active;
    // A timed capture counts down: Esc cancels it.
    std::function<bool()> countdown_active;
    std::function<bool()> region_session_recent;    // started < 30 s ago or ended < 3 s ago
    std::function<bool()> region_session_recording; // the session selects a recording's region
    std::function<bool()> overlay_exists;
    std::function<bool()> clip_popup_shown;
    std::function<bool()> clip_popup_no_activate;
    std::function<bool()> clip_popup_nav_keys;
    std::function<bool()> clip_popup_foreground;
    std::function<bool()> hello_prompt_recent; // a prompt in progress that began < 300 s ago
    std::function<bool()> main_window_foreground;
    // The region key router for ArrowLeft, ArrowRight, Tab, Backspace, PageUp,
    // PageDown and Slash (k = 0..6): 0 clip popup, 1 nothing, 2 dispatch.
    std::function<int(int)> route_region_key;
    // The in-app priority check: true when the main page took the canonical
    // shortcut text (then the action must not run).
    std::function<bool(std::string_view)> taken_in_app;
};

// What the routing calls, on the shortcut service's thread; no call may
// block. Each default does nothing.
class SessionCalls {
public:
    virtual ~SessionCalls() = default;
    virtual void cancel_standby() { }
    virtual void cancel_region_capture(std::string_view reason) { (void)reason; }
    virtual void hide_clip_popup() { }
    virtual void emit_clip_nav_key(std::string_view key) { (void)key; }
    // An event with a null payload to one window.
    virtual void emit(std::string_view label, std::string_view event) { (void)label, (void)event; }
    // "region-confirm" or "region-fullscreen" to the overlay, with the cursor
    // point relative to the overlay (or null).
    virtual void emit_with_cursor(std::string_view event) { (void)event; }
};

// What the actions run; filled by the application, each on the action's own
// thread. An unset action does nothing.
struct HotkeyActions {
    std::array<std::function<std::expected<void, std::string>()>, hotkey_action_count> run;
    std::function<bool()> recording_active;
    std::function<std::expected<void, std::string>()> stop_recording;
};

class HotkeyDispatch {
public:
    // Null `calls`: the defaults, which do nothing.
    HotkeyDispatch(HotkeyRegistry& registry, SessionView view, std::shared_ptr<SessionCalls> calls, HotkeyActions actions);

    // The handler of the shortcut service; releases are ignored.
    void on_global_shortcut(platform::Shortcut shortcut, platform::KeyTransition transition);
    // True when the table has an entry for the shortcut (its action then ran
    // unless the main page took the shortcut).
    bool dispatch_hotkey(platform::Shortcut shortcut);
    bool hotkey_taken_in_app(std::uint32_t mask, std::uint32_t key) const;
    // Logs "[trigger] hotkey <display name>" and starts the action thread.
    void trigger_hotkey_action(HotkeyAction action);
    // The body of the action thread; public for tests that run it inline.
    void run_hotkey_action(HotkeyAction action);

private:
    bool read(const std::function<bool()>& f) const { return f && f(); }
    void escape();
    void emit(std::string_view label, std::string_view event) const;
    void cancel(std::string_view reason) const;

    HotkeyRegistry& m_registry;
    SessionView m_view;
    std::shared_ptr<SessionCalls> m_calls;
    HotkeyActions m_actions;
};

}
