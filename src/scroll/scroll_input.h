#pragma once

// The wheel and key input of a scrolling capture: one wheel step over a
// point of the region, handed to the window there or sent as real input, and
// the sweep that presses End or Home and waits until the page has moved and
// come to rest. The scroll thread alone.

#include "commands/layer_state.h"
#include "scroll/scroll_desk.h"

namespace orvane::scroll {

// Wheel amounts are in 120ths of a notch, negative towards the end of the page.
inline constexpr int wheel_notch = 120;

enum class WheelMode {
    none,
    // Handed to the window under the point; the pointer stays where it is.
    posted,
    // Real input: the pointer goes to the point for the turn, then rests
    // at the rest point.
    input,
};

// The steps of one capture. A step of less than a notch (the engine's
// sub-notch mode) is kept until the next steps make a whole notch, since a
// wheel turns in whole notches here.
class WheelSteps {
public:
    explicit WheelSteps(ScrollDesk& desk)
        : m_desk(desk)
    {
    }
    // One step of `delta` at `target`; returns after the step's fixed wait
    // (about 160 ms either way), also when nothing could be handed over.
    void step(ScreenPoint rest, int delta, WheelMode mode, ScreenPoint target);

private:
    ScrollDesk& m_desk;
    int m_remainder = 0;
};

// Presses `key` and waits until the page under `region` moved and then came
// to rest: true then; false when it did not move within nine looks (about
// 1.35 s), a grab failed before it moved, or the capture was stopped first.
// Gives up watching after 27 looks, about 4 s.
bool key_sweep(ScrollDesk& desk, const commands::ScrollControls& controls, NavigationKey key, const Region& region);

}
