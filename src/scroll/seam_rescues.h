#pragma once

// How the classic engine stitches only rows whose place it trusts: the
// rescues tried when a step's shift search finds nothing (a refreshed
// animation mask, searches with a taller header band and without an
// expectation, a late fixed footer, the stitched tail searched in the new
// frame, a snap stitch of a page that turned over), the re-join at the tail
// after an overshoot, and the move of the wheel's target when the centre
// sits over an inner scroller. The scroll thread.

#include "scroll/stitch_state.h"

namespace orvane::scroll {

// Where the stitched tail (signature `tail`, L rows) lies in a frame's
// signature `frame`, within its band between `fh` from the top and `ff` from
// the bottom: the rows below it, i.e. the rows of the frame that are new (0
// when the tail ends at the band's bottom). None when the tail is shorter
// than 40 rows or than the band, or matches nowhere below 45.
std::optional<std::uint32_t> tail_new_rows(
    const Signature& tail, const Signature& frame, std::uint32_t fh, std::uint32_t ff, const RowMask& mask);

// The rescues in their order, for a step whose pixel-checked shift is none;
// the first that yields a shift ends the chain. May replace the step's frame
// (the mask refresh grabs again) and the footer band (a late fixed footer,
// cut off the strips already stitched).
StepShift rescue_chain(CaptureRun& run, StitchState& state, StepFrames& frames);

enum class ReanchorAction {
    none,
    // The tail was not found, or is at the frame's bottom: nothing is
    // stitched this step.
    skip,
    // Stitch `rows` new rows instead of the measured shift.
    stitch,
};
struct Reanchor {
    ReanchorAction action = ReanchorAction::none;
    std::uint32_t rows = 0;
};
// A shift `shift` > 0 found while a re-join is asked for.
Reanchor reanchor_at_tail(StitchState& state, const StepFrames& frames, std::uint32_t shift, const ScrollLog& log);

enum class Retarget {
    none,
    // The step ends here: nothing is stitched.
    step_ends,
};
// The retarget trial: evaluated on the step after it started (a candidate
// that moved the page 1.4 times as far as the centre is kept), and started
// by the capture's first movement when thick bands stood still around a
// thin moving one.
Retarget retarget(CaptureRun& run, StitchState& state, StepFrames& frames, std::optional<std::uint32_t> shift);

}
