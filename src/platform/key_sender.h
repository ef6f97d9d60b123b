#pragma once

// Typing the paste chord into whichever window has the keyboard focus, as if
// the user pressed it, and the window's class, which tells terminals (whose
// paste chord differs) from other programs.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>

namespace orvane::platform {

enum class PasteChord {
    none,
    ctrl_v,
    ctrl_shift_v,
    shift_insert,
};

class KeySender {
public:
    virtual ~KeySender() = default;
    // Releases the modifiers held at the moment (so they do not change the
    // chord), then presses and releases the chord. Any thread.
    virtual std::expected<void, std::string> send_paste(PasteChord chord) = 0;
    // The window's class (the second part of WM_CLASS); "" when it has none.
    virtual std::string window_class(std::uint64_t window) = 0;
};

// Null without a display or without the XTest extension.
std::unique_ptr<KeySender> make_linux_key_sender();

}
