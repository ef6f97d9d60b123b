#pragma once

// The fast path for windows whose scrollable element the accessibility
// service exposes: it learns how many pixels one percent of the scroll
// position is worth, jumps almost a screen at a time through the position,
// verifies every jump against the frames before it stitches, and gives the
// capture to the classic engine at any doubt. The scroll thread; blocks for
// its attempt.

#include "scroll/stitch_state.h"

namespace orvane::scroll {

enum class FastEnding {
    none,
    // The image is in `image`: deliver it.
    finished,
    // The user's Stop: nothing is kept.
    abandoned,
    // The classic engine takes over from wherever the page stands.
    gave_up,
};

struct FastResult {
    FastEnding ending = FastEnding::none;
    RgbaImage image;
};

FastResult run_fast_path(CaptureRun& run);

}
