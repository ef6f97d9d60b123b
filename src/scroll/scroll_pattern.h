#pragma once

// The accessibility service's scroll position as the fast path uses it:
// setting the vertical percentage, waiting for it to settle after a jump,
// waiting for a page that grows at its end, and the check whether the page
// really ends where the service says. The scroll thread; each call asks the
// element's program and may wait on it.

#include "scroll/stitch_state.h"

namespace orvane::scroll {

// Clamps to 0 … 100 first.
bool set_vertical_percent(Scroller& scroller, double percent);

// The percentage once a jump from `before` settled: the first read within
// 0.05 of the one before once the page moved (the fortieth at most), or the
// twenty-sixth when it never moved. None when a read is unreadable.
std::optional<double> wait_percent_settle(ScrollDesk& desk, Scroller& scroller, double before);

struct Growth {
    double percent = 0;
    double view = 0;
};
// Waits up to 2.5 s, nudging the position back to the end every 0.8 s, for
// the page to grow: the position moved off the end and the visible share
// shrank. None when it did not, or the user stopped or finished.
std::optional<Growth> wait_page_growth(
    ScrollDesk& desk, const commands::ScrollControls& controls, Scroller& scroller, double view_before);

// What the bottom check compares against: the last frame grabbed at the
// supposed end, its signature, the bands and the mask.
struct BottomContext {
    Region region;
    ScreenPoint input;
    const RgbaImage& reference;
    const Signature& signature;
    std::uint32_t fh = 0;
    std::uint32_t ff = 0;
    const RowMask& mask;
};
// True when the page still moves under the wheel below what the service
// reports as its end: three notches handed to the window first, then as
// real input (the pointer put back after).
bool bottom_check(ScrollDesk& desk, const BottomContext& context, const ScrollLog& log);

}
