#pragma once

// The classic engine: captures any scrollable window by wheel input at a
// point of the region, grabbing after every input, measuring the movement
// by row signatures and stitching the rows that came into view. It adapts
// the wheel amount to the page, moves from handed-over wheel turns to real
// input and then to the user's own scrolling when the page does not react,
// follows smooth scrolling, waits out late content and blank gaps, and
// decides where the page ends. The scroll thread; blocks for the capture.

#include "scroll/stitch_state.h"

namespace orvane::scroll {

struct WheelResult {
    WheelEnding ending = WheelEnding::none;
    // The strips top to bottom, footer included when the page's end was
    // reached; the last frame alone when nothing was stitched. Empty on
    // abort and without a first frame.
    std::vector<RgbaImage> strips;
    // Set when fixed side columns were cut away: the first frame's body,
    // which `compose_fixed_columns` puts back beside the strips from `left`.
    std::optional<RgbaImage> columns_snapshot;
    std::uint32_t left = 0;
};

// Runs the engine to its end. The step clock starts once the first two
// frames have been compared.
WheelResult run_wheel_engine(CaptureRun& run);

// The stitched result: the strips stacked, the side columns put back.
RgbaImage assemble(const WheelResult& result);

}
