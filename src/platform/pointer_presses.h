#pragma once

// The pointer on the whole desktop, whichever window it is over and without
// taking anything from that window: every button press (what closes a
// pinned image when the user clicks elsewhere), and its moves and wheel
// turns (what opens the edge launcher when the pointer reaches its spot).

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

// What a watch reports; an unset member is not watched. Each runs on the
// watch's own thread and must return quickly; a press comes with the
// pointer's screen position at the press. Moves are coalesced: one call with
// the pointer's position for each batch of motion the server sent.
struct PointerHandlers {
    std::function<void(std::int32_t x, std::int32_t y)> moved;
    std::function<void(std::int32_t x, std::int32_t y)> pressed;
    std::function<void()> wheel;
};

// Fails when the display cannot be opened or has no XInput 2.
std::expected<std::unique_ptr<PointerPresses>, std::string> watch_pointer(PointerHandlers handlers);

}
