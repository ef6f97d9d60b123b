#pragma once

// Every press and release of the desktop's keys and pointer buttons, whichever
// window has the focus, without taking any: what the recording overlays turn
// into ripples and keystroke captions.

#include "platform/desktop_windows.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

enum class RawInputKind {
    none,
    key_press,
    key_release,
    button_press,
    button_release,
};

struct RawInput {
    RawInputKind kind = RawInputKind::none;
    // Keys: the key's symbol at its first level (lower-case letters, digits,
    // Return 0xff0d, Control_L 0xffe3, ...); buttons: 1 left, 2 middle, 3 right.
    std::uint32_t code = 0;
};

// What was held when the watch began.
struct HeldInputs {
    std::vector<std::uint32_t> keys; // key symbols as in RawInput
    std::vector<std::uint32_t> buttons;
};

// One connection of its own. Not thread-safe: one thread uses it.
class RawInputs {
public:
    virtual ~RawInputs() = default;
    // Held at the watch's start; every later change arrives through wait().
    virtual const HeldInputs& held_at_start() const = 0;
    // The presses and releases since the last call, in order; waits at most
    // `timeout` for the first. Empty when none came.
    virtual std::vector<RawInput> wait(std::chrono::milliseconds timeout) = 0;
    // The pointer's position now; none when it cannot be read.
    virtual std::optional<DesktopPoint> pointer() = 0;
};

// `display_name` empty: DISPLAY. Fails when the display cannot be opened or
// has no XInput 2.
std::expected<std::unique_ptr<RawInputs>, std::string> open_raw_inputs(std::string display_name = {});

}
