#pragma once

// Every pointer button press on the desktop, whichever window it lands on
// and without taking it from that window: what closes a pinned image when
// the user clicks elsewhere.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvane::platform {

class PointerPresses {
public:
    // Stops the watch; returns once its thread has ended. Not from the
    // watch's own thread.
    virtual ~PointerPresses() = default;
};

// `on_press` runs on the watch's own thread with the pointer's screen
// position at the press and must return quickly. Fails when the display
// cannot be opened or has no XInput 2.
std::expected<std::unique_ptr<PointerPresses>, std::string> watch_pointer_presses(
    std::function<void(std::int32_t x, std::int32_t y)> on_press);

}
