#pragma once

// Watches every key of the desktop without taking any: each press and
// release, whichever window has the focus, with a flag for keys made by a
// synthetic source. Key codes as in key_names.h (modifier keys have their
// own codes: Control_L 0xffe3, Shift_L 0xffe1, Alt_L 0xffe9, ...).

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

struct ObservedKey {
    bool pressed = false; // false: released
    std::uint32_t key = 0;
    bool injected = false;
};

// The keys and pointer buttons held at one moment.
struct HeldKeys {
    std::vector<std::uint32_t> keys; // every key held, in the server's key order
    bool pointer_button = false; // left, middle or right button
};

class KeyObserver {
public:
    virtual ~KeyObserver() = default;
    // The live state of a key. Any thread.
    virtual bool key_down(std::uint32_t key) = 0;
    // Everything held now, in one round trip per device. Any thread.
    virtual HeldKeys held_now() = 0;
    // True when another client holds the whole keyboard (a screen locker, a
    // game, a remote-desktop viewer): keys then reach neither our grabs nor
    // the focused window. A brief grab attempt of our own answers it. Any thread.
    virtual bool keyboard_held_elsewhere() = 0;
};

// `on_key` runs on the observer's own thread and must return quickly. So
// does `on_input` (may be empty), after a key or pointer button went down: a
// watch of the live state can sleep while nothing is held and wake on it.
// The observer itself sleeps until the display server sends it something.
std::expected<std::unique_ptr<KeyObserver>, std::string> make_x11_key_observer(
    std::function<void(const ObservedKey&)> on_key, std::function<void()> on_input = {});

}
