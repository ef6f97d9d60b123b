#pragma once

// The overlay window (label "overlay"): one borderless web window over the
// union of all monitors, created hidden ahead of its first session and kept
// for the whole run; its placement when shown and the watcher that puts it
// back when a window manager moves it.

#include "capture/region/frozen_image.h"
#include "platform/clock.h"
#include "shell/shell.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvane::capture {

struct OverlayGeometry {
    std::optional<platform::ScreenBox> union_rect;
    std::optional<platform::ScreenBox> first_monitor; // none: no monitor
};

// The window's definition and the size it gets at safe-mode level `level`:
// 0 and 1 an 800×600 window at the first monitor plus (100, 100), not
// topmost; 2 and 3 the union; only 3 topmost.
struct OverlayPlan {
    shell::WindowDefinition definition;
    platform::ScreenBox placement;
    std::string stage_line;
};
std::expected<OverlayPlan, std::string> plan_region_overlay(const OverlayGeometry& geometry, std::uint8_t level);

// Creates the window when it does not exist (main thread work is waited for).
// `made` runs on the main thread right after a new window was made, before
// its page can report ready.
std::expected<void, std::string> create_region_overlay(shell::Shell& shell, const OverlayGeometry& geometry,
    std::uint8_t level, const std::function<void(std::string_view)>& stderr_line,
    const std::function<void()>& made = {});

// Main thread: placement with a one-pixel-short step so the page lays out
// again even at the same size, show (off the taskbar and the pager), then
// place again; logs what it got.
void overlay_after_show(shell::Shell& shell, platform::ScreenBox target);

// Eight checks 30 ms to 5.2 s after a show: while `still_recent` holds and
// the window is visible, a moved window is put back. Any thread.
void watch_overlay_displacement(shell::Shell& shell, platform::Clock& clock, platform::ScreenBox target,
    const std::function<bool()>& still_recent);

// Size, then position, of the overlay to `rect`. Main thread.
void set_overlay_geometry(shell::Shell& shell, platform::ScreenBox rect);
// Always-on-top on, then off, then a raise: lifts the overlay over the
// windows that stand above it once, without keeping it above everything or
// taking the focus (the safe-mode levels where it is not topmost). Main
// thread.
void overlay_topmost_pulse(shell::Shell& shell);
// Keeps the overlay in the topmost band and shows it, neither moved nor
// activated. Main thread.
void overlay_to_topmost_band(shell::Shell& shell);

// The one-pixel height nudge that makes the web view lay itself out again.
void overlay_renudge(shell::Shell& shell);

}
