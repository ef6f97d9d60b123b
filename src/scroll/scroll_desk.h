#pragma once

// What a scrolling capture does to the desktop, behind one seam: grabs of
// the region, wheel and key input, the pointer, time, and the scrollable
// element the accessibility service finds under a point. The module fills it
// from the grab layer and the platform; tests fill it with a page that
// scrolls on synthetic frames. Used by the scroll thread alone.

#include "pixels/rgba_image.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace orvane::scroll {

using pixels::RgbaImage;

struct ScreenPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// A screen rectangle in physical pixels.
struct Region {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const Region&) const = default;
};

enum class NavigationKey {
    none,
    end,
    home,
};

// A scrollable element found by the accessibility service: its vertical
// position and visible share, both in percent of its content. Each call asks
// the element's program and may take a while; an answer outside 0 to 100 or
// not a number counts as unreadable.
class Scroller {
public:
    virtual ~Scroller() = default;
    // None when unreadable.
    virtual std::optional<double> vertical_percent() = 0;
    virtual std::optional<double> view_size() = 0;
    // Sets the vertical position (0 top, 100 end); false when refused.
    virtual bool set_vertical_percent(double percent) = 0;
};

class ScrollDesk {
public:
    virtual ~ScrollDesk() = default;

    // The pixels of the region now (fewer when it reaches beyond the
    // screen), or why not.
    virtual std::expected<RgbaImage, std::string> grab(const Region& region) = 0;
    virtual void sleep_for(std::chrono::milliseconds duration) = 0;
    virtual std::chrono::steady_clock::time_point now() = 0;

    // Wheel notches (negative: towards the end of the page) handed to the
    // window under `at` without moving the pointer; false when no window is
    // there.
    virtual bool post_wheel(ScreenPoint at, int notches) = 0;
    // Wheel notches as real input, where the pointer is.
    virtual void send_wheel(int notches) = 0;
    virtual std::optional<ScreenPoint> pointer() = 0;
    virtual void move_pointer(ScreenPoint at) = 0;
    // Releases the modifier keys held now, so they do not combine with it,
    // then presses and releases `key` in the window that has the keyboard
    // focus.
    virtual void tap_key(NavigationKey key) = 0;
    // Brings the top-level window under `at` to the front unless it is
    // there already; true when it had to.
    virtual bool bring_to_front(ScreenPoint at) = 0;
    // The vertical scroller under `at`, from the innermost element outwards,
    // passing over `skip` of them; none when there is none or the service
    // cannot say.
    virtual std::unique_ptr<Scroller> find_scroller(ScreenPoint at, unsigned skip) = 0;
};

}
