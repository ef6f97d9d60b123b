#pragma once

// The visible outline of one of our top-level windows: only the given
// rectangles of the window show (and take the pointer), or the whole window
// again. Windows are named by their native id. Any thread.

#include "platform/screen_grab.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace orvane::platform {

class WindowShape {
public:
    virtual ~WindowShape() = default;
    // `area` in window coordinates; an empty span hides the whole window.
    virtual std::expected<void, std::string> set_visible_area(std::uint64_t window, std::span<const ScreenRect> area) = 0;
    virtual std::expected<void, std::string> clear_visible_area(std::uint64_t window) = 0;
    // Under a compositor: the whole window see-through (`faded`), or as
    // drawn again. A faded window still takes the pointer and keeps what it
    // draws, so it shows all of it at once when it comes back; a screen
    // without a compositor shows it as drawn all along.
    virtual std::expected<void, std::string> set_faded(std::uint64_t window, bool faded)
    {
        (void)window;
        (void)faded;
        return std::unexpected(std::string("windows cannot be faded here"));
    }
};

// `display_name` empty: DISPLAY. Connects on first use and again after the
// connection broke.
std::unique_ptr<WindowShape> make_linux_window_shape(std::string display_name = {});

}
