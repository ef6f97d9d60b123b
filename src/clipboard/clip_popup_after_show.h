#pragma once

// The clip popup's last step of an opening, on the main thread: on screen at
// the placement's rectangle above the other windows, hidden while it is
// sized and moved, its panel's corners rounded, then either its keyboard
// navigation (a popup that did not take the focus) or the foreground. A
// watch puts it back when something moves it in its first 900 ms.

#include "clipboard/clip_popup_state.h"
#include "platform/screen_grab.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace orvane::clipboard {

// Where the popup's layout put it, in physical pixels, and the opening's
// hold on the count of openings in progress.
struct ClipPopupPlacement {
    double scale = 1.0;
    std::int32_t width = 0, height = 0;
    std::int32_t x = 0, y = 0;
    std::int32_t panel_width = 0; // the list; the rest is room for the tooltip, away from the cursor
    bool no_activate = false;
    bool placed_left = false;
    OpeningClaim claim;
};

// The popup window, as far as the step uses it; main thread. `has_native`
// is asked before each native step; the other calls' failures are the
// window's own business.
class ClipPopupWindow {
public:
    virtual ~ClipPopupWindow() = default;
    virtual bool has_native() = 0;
    // Hidden from view while it moves, shown again in place.
    virtual void cloak(bool cloaked) = 0;
    virtual void set_focusable(bool focusable) = 0;
    virtual void set_size(std::int32_t width, std::int32_t height) = 0;
    // Above the normal windows at `rect`; mapped when `show`, focused only when `activate`.
    virtual void place_topmost(const platform::ScreenRect& rect, bool show, bool activate) = 0;
    virtual void show() = 0;
    // None when the window's rectangle cannot be read.
    virtual std::optional<platform::ScreenRect> outer_rect() = 0;
};

// What the step asks of the program once the window is in place; main
// thread, each call returns at once.
class ClipPopupShowHost {
public:
    virtual ~ClipPopupShowHost() = default;
    // The setting, capped at 24.
    virtual double corner_radius() = 0;
    virtual void apply_round_region() = 0;
    // The popup's keyboard navigation; by default none.
    virtual void clip_nav(bool deferred) { (void)deferred; }
    virtual void force_foreground(std::string_view reason) = 0;
    // Starts the drift watch for `generation` on a thread of its own; by
    // default none runs.
    virtual void start_drift_watch(std::uint64_t generation, const platform::ScreenRect& intended)
    {
        (void)generation, (void)intended;
    }
};

struct ClipPopupSteps {
    ClipPopupState* state = nullptr;
    ClipPopupShowHost* host = nullptr; // never null
    std::function<void(std::string_view line)> log;
};

// The ellipse that rounds the panel's corners: radius × scale × 2, halves away
// from zero, saturated to 32 bits; 0 for NaN.
std::int32_t clip_popup_ellipse(double radius, double scale);

void clip_popup_after_show(ClipPopupPlacement placement, ClipPopupWindow& window, const ClipPopupSteps& steps);

struct DriftWatchServices {
    ClipPopupState* state = nullptr;
    std::function<std::optional<platform::ScreenRect>()> outer_rect;
    // Puts the window back at `intended` on the main thread; a failed post is dropped.
    std::function<void(const platform::ScreenRect& intended)> reassert;
    std::function<std::chrono::milliseconds()> elapsed; // since the watch began
    std::function<void(std::chrono::milliseconds)> sleep;
    std::function<void(std::string_view line)> log;
};

// The watch's body: every 25 ms for 900 ms, puts the window back when its
// rectangle is not the intended one; stops when the popup is hidden, the
// user moved it, the generation moved on or the rectangle cannot be read.
// Returns the corrections made.
int clip_popup_drift_watch(const DriftWatchServices& services, std::uint64_t generation,
    const platform::ScreenRect& intended);

}
