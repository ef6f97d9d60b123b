#pragma once

// What peers may call of the hotkeys. Each function looks the hotkeys up at
// each call and answers as documented before they are managed (or on a
// display without key grabs, where they never are).

#include "commands/state_registry.h"
#include "platform/screen_grab.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace orvane::input {

// Esc is down now, also when its press was taken from its window; false
// before the hotkeys are managed. Any thread; asks the key observer.
bool esc_key_down(const commands::StateRegistry& states);

// One of the clip popup's navigation keys (Enter, the arrows, Tab,
// Backspace, Page Up/Down, "/") is down now; false before the hotkeys are
// managed. Any thread.
bool navigation_key_down(const commands::StateRegistry& states);

// The hotkeys were paused (the settings page records a combination) less
// than two minutes ago. Any thread.
bool hotkeys_paused(const commands::StateRegistry& states);

// The session keys read again whether a region session is recent and take or
// give back Esc on the desktop accordingly; nothing before the hotkeys are
// managed. Any thread; the grab itself runs on the main thread.
void schedule_esc_grab_refresh(const commands::StateRegistry& states);

// A region session's overlay is on the screen: Enter and the up and down
// arrows (and F for a recording session) are taken for it, since it never
// takes the keyboard focus, until release_region_session_keys. Nothing
// before the hotkeys are managed. Any thread; the keys are taken on the main
// thread.
void take_region_session_keys(const commands::StateRegistry& states);
// A region session ended: 60 ms later its keys go back to the desktop unless
// a newer session is under way by then. Any thread; returns at once.
void release_region_session_keys(const commands::StateRegistry& states);

// The seam stick for a region session: holds the pointer briefly where two
// of `monitors` (physical desktop pixels) meet, until `stop_seam_stick`.
// Nothing before the desktop tools are managed. Any thread; a start raises
// its barriers before it returns, a stop takes them down before it returns.
void start_seam_stick(const commands::StateRegistry& states, const std::vector<platform::ScreenRect>& monitors);
void stop_seam_stick(const commands::StateRegistry& states);

// The mouse wheel turned: the double-tap detection forgets the modifier taps
// it was counting, as a button press makes it. Nothing before the hotkeys
// are managed. Any thread; returns at once.
void clear_modifier_taps(const commands::StateRegistry& states);

// What the key routing asks of the clip popup and of sequence paste. The
// hotkeys' module makes the record; the clipboard's module, filled after it,
// fills the members, and an empty one answers "no popup shown" or does
// nothing. Each is called from any thread (clip_nav from the main thread)
// and returns at once; the popup's side keys are one bit each, in the order
// ArrowLeft, ArrowRight, Tab, Backspace, PageUp, PageDown, Slash.
struct ClipPopupSeams {
    std::function<bool()> popup_open;
    std::function<bool()> popup_in_front;
    std::function<bool()> popup_no_activate;
    std::function<bool()> popup_nav_keys_on;
    std::function<std::uint8_t()> popup_side_keys;
    std::function<void(std::string_view name)> nav_key_pressed;
    std::function<void()> hide_popup;
    std::function<void(bool deferred)> clip_nav;
    std::function<bool()> sequence_armed;
    std::function<void()> paste_chord_pressed;
};

// The record to fill while the modules are filled, before any key is routed;
// null on a display without key grabs, where nothing asks.
ClipPopupSeams* clip_popup_seams(const commands::StateRegistry& states);

}
