#pragma once

// What peers may call of the clipboard: the clip popup's shared state and
// its rounded outline, which the popup's window and key handling (input)
// read and apply (clip_popup_state.h, round_region.h); and what other
// subsystems may ask of the clipboard history: open the clip popup, and
// announce the program's own clipboard writes so the history does not
// record them. Found in the state registry once the module was filled.

#include "clipboard/clip_popup_state.h"
#include "clipboard/round_region.h"
#include "commands/state_registry.h"
#include "pixels/rgba_image.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <span>
#include <string_view>

namespace orvane::clipboard {

class ClipboardFace {
public:
    virtual ~ClipboardFace() = default;
    // Opens the clip popup beside the pointer on `tab` ("history" or
    // "templates"). Any thread; the window work runs on the main thread.
    virtual void open_popup(std::string_view tab) = 0;
    // Call right before writing the text or picture to the clipboard. Any thread.
    virtual void remember_own_text(std::string_view text) = 0;
    virtual void note_own_image(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba) = 0;
    // A delivered capture on the clipboard, marked as the program's own so
    // that the history monitor passes it over (the library holds captures).
    // `kind` names the capture ("full", "win", "region", ...); a full-screen
    // or window copy logs its time. Any thread; returns at once, the copy
    // runs on a thread of its own and a failure leaves the clipboard as it was.
    virtual void copy_capture_image(std::shared_ptr<const pixels::RgbaImage> image, std::string_view kind) = 0;
    // A template value on the clipboard; a secret one with the private mark,
    // kept out of the history, its digest kept for clear_secret. The error
    // names what failed. Any thread but the main one (it waits for it).
    virtual std::expected<void, std::string> set_template_text(const std::string& text, bool secret) = 0;
    // Empties the clipboard when it still holds the last secret written;
    // whether it did. Any thread but the main one.
    virtual bool clear_secret() = 0;
    // After `seconds` (0: never) the clipboard is emptied when it still
    // holds `text`. Returns at once.
    virtual void schedule_secret_clear(const std::string& text, std::uint32_t seconds) = 0;
    // The monitor will not take this pasted template text into the history.
    virtual void remember_template_paste(std::string_view text) = 0;
    // Sequence paste is on: the key hook reads it for each V press, so it
    // only loads an atomic. Any thread.
    virtual bool sequence_armed() const = 0;
    // The user pressed Ctrl+V (Alt up) in any window: with sequence paste
    // on, the next queued text goes on the clipboard 250 ms later, once the
    // target read the current one. Presses within 300 ms advance once.
    // Any thread; returns at once (the wait runs on a thread of its own).
    virtual void paste_chord_pressed() = 0;
    // Makes the clip popup's window and lets its page load out of sight, so
    // its first opening is as quick as the next. Call from a start-up thread,
    // never the main one; returns within about 4 s.
    virtual void prewarm_popup() = 0;
    // The clip popup is shown or an opening is under way: window work that
    // would hide or move it waits. Any thread.
    virtual bool popup_open() const = 0;
    // The window manager holds the shown popup as its active window. A key
    // grab (the global Esc) takes the toolkit's focus from it for as long as
    // the key is down, which this does not see. Any thread.
    virtual bool popup_in_front() const = 0;
    // The popup is shown without the keyboard focus, and whether its
    // navigation keys are held for it (Enter and the arrows; the side keys
    // by bit, in the order ArrowLeft, ArrowRight, Tab, Backspace, PageUp,
    // PageDown, Slash). Any thread.
    virtual bool popup_no_activate() const = 0;
    virtual bool popup_nav_keys_on() const = 0;
    virtual std::uint8_t popup_side_keys() const = 0;
    // A navigation key pressed for the popup: counts as activity and goes to
    // its page as `clip-nav-key` with `name`. Any thread.
    virtual void nav_key_pressed(std::string_view name) = 0;
    // Closes the popup (Esc outside it, the hotkeys turned off). Any thread.
    virtual void hide_popup() = 0;
    // The sync engine brought another device's clipboard file: the monitor
    // reads the other devices' files at once. Any thread; returns at once.
    virtual void wake_sync_pass() = 0;
    // Brings the navigation keys into line with the popup's state; the
    // after-show step of a popup without the focus calls it with
    // `defer_release`. Main thread.
    virtual void clip_nav(bool defer_release) = 0;
};

// Null before the module was filled (or in a build without it).
inline ClipboardFace* clipboard_face(commands::StateRegistry& states) { return states.get<ClipboardFace>(); }

}
