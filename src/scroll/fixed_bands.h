#pragma once

// The parts of the window that stay put while the page scrolls under them:
// a header and a footer band, measured from pairs of frames, and fixed side
// columns, confirmed by two agreeing sightings; strips are cut from the
// scrolling part only, and the fixed parts put back once. The scroll thread.

#include "scroll/stitch_state.h"

namespace orvane::scroll {

// The side columns that did not change between two frames of equal size and
// carry content: how many from the left and from the right, at most 45 % of
// the width each.
std::pair<std::uint32_t, std::uint32_t> fixed_side_columns(const RgbaImage& prev, const RgbaImage& next);

// One step's look for fixed side columns, between the header and footer
// bands: the first sighting is kept (and, when it saw any, its centre is
// where the steps are measured until the second), the second confirms
// columns within 8 of it, which then narrow the stitched columns and
// recompute the step's signatures and changed rows. Either way the look is
// over after the second sighting. Only a frame grabbed after a turn is
// looked at: the frames that
// follow a turn catch the tail of its glide, a row or two under which most
// columns of the page look still. The first look comes with the first or
// second strip, the second with the next turn however many strips the glide
// added (`side_columns_open`): a first movement that matched with the
// columns in it is stitched before a second sighting can come, and its
// strips are then narrowed too.
bool side_columns_open(const StitchState& state, const StepFrames& frames);
struct ColumnLook {
    bool confirmed = false;
    // The columns (first, count) to measure this step's shift over.
    std::optional<std::pair<std::uint32_t, std::uint32_t>> measure;
};
ColumnLook look_for_side_columns(StitchState& state, StepFrames& frames, std::uint32_t& changed, const ScrollLog& log);
// The centre (first, count) a first sighting of side columns left, while
// the second is awaited: the steps between are measured there too, since
// fixed columns pull a measurement towards no movement.
std::optional<std::pair<std::uint32_t, std::uint32_t>> sighted_centre(const StitchState& state);

// The header and footer bands of the static band rule, applied to the step's
// signatures; the footer's rows also stood still pixel for pixel.
void estimate_bands(StitchState& state, const StepFrames& frames, const ScrollLog& log);

// Drops the header or footer band whose rows line up with the page moved
// by `shift` as well as standing still (`band_follows_shift` over the
// signatures the shift was measured on): a run of identical lines moved by
// whole lines is no fixed band, and taken for one it cut the first strip
// and the side columns' snapshot short.
void drop_moving_bands(std::uint32_t& header, std::uint32_t& footer, const Signature& prev, const Signature& next,
    std::uint32_t shift, const RowMask& mask, const ScrollLog& log);

// The strips: the first one from the previous frame (its top band trimmed
// when the setting asks and the page was not proven to start at its top),
// with the fixed columns' snapshot when they are active; the rows a shift
// brought into view; the footer band of the last frame.
void cut_first_strip(StitchState& state, bool trim_top);
void append_shift_strip(StitchState& state, const RgbaImage& frame, std::uint32_t shift);
void append_footer_strip(StitchState& state);

}
