#pragma once

// The native freeze window of region sessions: a borderless, click-through
// window that is never activated and shows a frozen screen image pixel for
// pixel, stacked directly below the overlay page's window (or at the top
// when that is not shown). It lives on a thread of its own; frames and hides
// are queued to it in order.

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <span>

namespace orvane::platform {

struct FreezeFrame {
    // RGBA, 8 bits a channel, rows top to bottom, width × height pixels;
    // read during `show` only.
    std::span<const std::uint8_t> rgba;
    std::int32_t x = 0; // desktop position of the top-left corner, physical pixels
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // The title of this process's window to sit directly below.
    std::string below_window_title;
};

class FreezeWindow {
public:
    virtual ~FreezeWindow() = default;
    // Readies the memory a frame of that size goes through to the display,
    // on the window's thread, while the caller still waits for its frame.
    virtual void prepare(std::uint32_t width, std::uint32_t height) = 0;
    // Converts the frame's pixels for the display and queues the frame: the
    // window takes its place and content and shows it. Clears `shown` until
    // that frame is on screen. A frame whose pixels do not cover width ×
    // height is refused (false).
    virtual bool show(const FreezeFrame& frame) = 0;
    // Queues a hide; the window is kept for the next frame.
    virtual void hide() = 0;
    // Whether the last frame queued is on screen.
    virtual bool shown() const = 0;
    // The native window, for tests; 0 until the thread made it.
    virtual std::uint64_t native_window() const = 0;
};

// Opens its own display connection (`display_name` empty: DISPLAY) and
// creates the hidden window on its thread.
std::expected<std::unique_ptr<FreezeWindow>, std::string> make_x11_freeze_window(std::string display_name = {});

// Time since the last keyboard or mouse input on the display; none when the
// display cannot tell.
class InputIdle {
public:
    virtual ~InputIdle() = default;
    virtual std::optional<std::chrono::milliseconds> idle_time() = 0;
};
std::expected<std::unique_ptr<InputIdle>, std::string> make_x11_input_idle(std::string display_name = {});

}
