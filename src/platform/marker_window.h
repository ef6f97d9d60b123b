#pragma once

// A native marking window of ours above the other windows (the recording
// frame, the replay dot): it shows premultiplied RGBA pixels, and its fully
// transparent pixels are cut out, so they neither show nor take the pointer.
// It lives on a thread of its own with its own display connection; shows and
// hides are queued to it and done in order.

#include "pixels/rgba_image.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace orvane::platform {

enum class MarkerInput {
    none,
    pass_through, // every press goes to the window below
    take_pointer, // the painted pixels take presses; a press holds the pointer until release
};

struct MarkerPointer {
    enum class Kind {
        none,
        press,
        move,
        release,
    };
    Kind kind = Kind::none;
    std::int32_t root_x = 0; // desktop position
    std::int32_t root_y = 0;
    std::int32_t window_x = 0; // position in the window
    std::int32_t window_y = 0;
};

class MarkerWindow {
public:
    virtual ~MarkerWindow() = default;
    // Queues: place the window's top-left corner at (x, y), show `image`
    // (premultiplied RGBA; an empty one hides), on top of the other windows.
    virtual void show(std::int32_t x, std::int32_t y, pixels::RgbaImage image, MarkerInput input) = 0;
    virtual void hide() = 0;
    // Lifts the window back to the top when others were raised over it.
    virtual void raise() = 0;
    // Whether the last request queued is done on the display.
    virtual bool settled() const = 0;
    // The native window, 0 until the thread made it.
    virtual std::uint64_t native_window() const = 0;
};

// `on_pointer` runs on the window's thread for presses, moves while
// pressed, and releases, only while the input is take_pointer. Fails with
// "cannot open display {name}" when the display does not answer.
std::expected<std::unique_ptr<MarkerWindow>, std::string> make_x11_marker_window(
    std::function<void(const MarkerPointer&)> on_pointer, std::string display_name = {});

}
