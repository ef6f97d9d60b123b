#pragma once

// The wait until the screen under the region stops changing after a scroll:
// a page that glides or paints late is grabbed again until two grabs agree.
// The scroll thread alone.

#include "commands/layer_state.h"
#include "scroll/frame_signatures.h"
#include "scroll/scroll_desk.h"

namespace orvane::scroll {

// Grabs the region every 120 ms, for at most about 1.2 s, until fewer than 5
// unmasked rows changed since the grab before, `still_looks` grabs in a row;
// answers the last grab of the frame's size (`frame` itself when none came).
// A failed grab, a grab of another size and a stopped capture end the wait
// early. Over a run of identical lines a page that glides one line per look
// looks still once: more looks tell it from a page at rest.
RgbaImage settle_wait(ScrollDesk& desk, const commands::ScrollControls& controls, const Region& region,
    RgbaImage frame, const RowMask& mask, const ScrollLog& log, std::uint32_t still_looks = 1);

}
