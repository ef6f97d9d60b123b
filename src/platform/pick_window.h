#pragma once

// The colour picker's screen cover: an invisible window over the whole
// screen that takes every pointer and key event while it is open (the
// pointer and the keyboard are grabbed, with the given cursor shown), and a
// loupe window that follows the pointer and lets input through.
//
// Every grab is released when the object goes, on every path (a throw
// included), and the X server drops them by itself should the process die:
// a grab left held would lock the desktop.
//
// Not thread-safe: one thread opens, reads and closes it.

#include "platform/desktop_windows.h"
#include "platform/screen_grab.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

struct PickInput {
    enum class Kind { none, left_down, left_up, motion, other_button, wheel, escape, key };
    Kind kind = Kind::none;
    DesktopPoint at;   // the pointer on the screen
    int delta = 0;     // wheel: +120 a notch away from the user, -120 towards
    bool ctrl = false; // Ctrl was held
};

// An image of premultiplied ARGB pixels (0xAARRGGBB), rows top first.
struct ArgbImage {
    std::uint32_t side = 0;
    std::vector<std::uint32_t> pixels;
};

class PickWindow {
public:
    virtual ~PickWindow() = default;
    // The next event, waiting at most `wait`; none when the wait passed.
    virtual std::optional<PickInput> next(std::chrono::milliseconds wait) = 0;
    virtual std::optional<DesktopPoint> pointer() = 0;
    // Shows the loupe with its top-left corner at `at`; pixels whose alpha
    // is below half are left out of its shape.
    virtual void show_loupe(DesktopPoint at, const ArgbImage& image) = 0;
    virtual void hide_loupe() = 0;
};

struct PickWindowOptions {
    ScreenRect area;
    ArgbImage cursor; // none when empty: a plain crosshair
    DesktopPoint hotspot;
};

// Fails when the display cannot be reached, or when the pointer or the
// keyboard is held by another client ("the pointer is held by another
// program"); nothing stays grabbed then.
std::expected<std::unique_ptr<PickWindow>, std::string> open_linux_pick_window(const PickWindowOptions& options);

}
