#pragma once

// Lines on the desktop that stop the mouse pointer until their holder lets
// it pass, as the seam stick holds it where two monitors meet.
//
// A line stops relative motion only (a mouse's, a touchpad's); a jump to a
// point (a warp, a tablet, a program placing the pointer) crosses freely.
// It lies between the pixels `at` - 1 and `at`, so the pointer stops on the
// side it came from: moving right or down on `at` - 1, moving left or up on
// `at`, and moving away from the line is never stopped.
//
// The lines belong to a display connection of the run's own: they go when
// the run is dropped, when it ends by itself (the monitors changed, its time
// is up, the display went away), and with the process, so no line outlives
// the program that raised it.

#include "platform/desktop_windows.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class LineAxis {
    none,
    vertical,   // at a monitor's left edge: `at` is its first column's x
    horizontal, // at a monitor's top edge: `at` is its first row's y
};

struct BarrierLine {
    LineAxis axis = LineAxis::none;
    std::int32_t at = 0;
    // The line's extent along the other axis, both ends included.
    std::int32_t from = 0;
    std::int32_t to = 0;
};

enum class PushAnswer {
    none,
    hold,
    // The pointer's next motion across this line passes.
    let_pass,
};

// Told of the pointer at the lines, on the run's thread; each call returns
// at once (the pointer waits for it).
class BarrierHolder {
public:
    virtual ~BarrierHolder() = default;
    // A motion towards `towards` was stopped at line `line` (its index in
    // the run's lines).
    virtual PushAnswer pushed(std::size_t line, DesktopPoint towards) = 0;
    // The pointer's place after each motion, told from a `hold` answer on
    // until this answers false.
    virtual bool moved(DesktopPoint at) = 0;
    // The run ended by itself and its lines are gone; `why` for the log.
    virtual void ended(std::string_view why) = 0;
};

// Dropping it takes the lines down and waits for its thread (a few ms).
// Not from the holder's calls.
class BarrierRun {
public:
    virtual ~BarrierRun() = default;
};

class PointerBarriers {
public:
    virtual ~PointerBarriers() = default;
    // Raises `lines` and tells `holder` (which outlives the run) until the
    // run is dropped, the monitors change, or `lifetime` has passed. Fails
    // when the display cannot be reached, has no pointer barriers (XFixes 5
    // with XInput 2.3), or refuses a line; then no line stands. Any thread.
    virtual std::expected<std::unique_ptr<BarrierRun>, std::string> raise(
        const std::vector<BarrierLine>& lines, BarrierHolder& holder, std::chrono::milliseconds lifetime)
        = 0;
};

// `display_name` empty: DISPLAY. Each run opens its own connection.
std::unique_ptr<PointerBarriers> make_linux_pointer_barriers(std::string display_name = {});

}
