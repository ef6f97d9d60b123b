#pragma once

// Small window operations the capture, feedback and launcher code share:
// hiding and cloaking a page window, parking it off every screen, and
// putting a helper on top without the focus.

#include "platform/window_manager.h"
#include "shell/shell.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::windowing {

// Where hidden and pre-created helper windows wait, off every screen.
inline constexpr std::int32_t parked_x = -30000;
inline constexpr std::int32_t parked_y = 0;
// A hidden window whose left edge is at or right of this counts as on screen.
inline constexpr std::int32_t parked_limit_x = -19999;

// A helper window the owner places itself (the dock, the edge launcher):
// built hidden and parked, frameless, transparent, above the others, off
// the taskbar, never focused. Resizable for the toolkit only: it keeps a
// fixed-size window at its first size whatever the placement asks, and
// without a frame the user has nothing to resize it by. `size` in logical
// pixels. Pure.
shell::WindowDefinition placed_helper_window(std::string_view label, std::string_view url, std::string_view title, shell::Size size);

// Rounded half away from zero and saturated to the 32-bit range; NaN is 0.
// Pure.
std::int32_t round_pixels(double value);

// Hides a page window through the toolkit. Any thread; errors ignored.
void hide_window(shell::Shell& shell, std::string_view label);

// Takes a window out of the picture at once, without the toolkit's hide and
// its page's visibility change: on X11 the window is unmapped behind the
// toolkit's back (an opacity of 0 would need a compositor, which a plain X
// server lacks, and a grab would still see it there). Answers the native
// window, for `uncloak_window`, or none when the window has none. Main thread.
std::optional<std::uint64_t> cloak_window(shell::Shell& shell, platform::WindowManager& manager, std::string_view label);
void uncloak_window(platform::WindowManager& manager, std::uint64_t native);

// Shows a helper window above the others at `rect` (physical pixels) without
// taking the focus. Its page always sees a size change, also when the
// rectangle is the same as before. Main thread; fails with the last step's
// error.
std::expected<void, std::string> set_topmost_noactivate(
    shell::Shell& shell, platform::WindowManager& manager, std::string_view label, const platform::ScreenRect& rect);

// Brings one of our windows to the front with the focus (a pager's
// activation through the window manager). Main thread; errors ignored.
void force_foreground(shell::Shell& shell, platform::WindowManager& manager, std::string_view label);

}
