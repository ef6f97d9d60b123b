#pragma once

// The checks on the pixels themselves that confirm or limit what row
// signatures suggest: two different text lines can share a signature and a
// blank area matches anything. Pure; any thread.

#include "scroll/frame_signatures.h"

#include <cstdint>
#include <optional>

namespace orvane::scroll {

// Verifies a shift `row_delta` found between `prev` and `next` on the band
// between `top` and `bottom` (columns x0 to x0 + w): the mean difference of
// the overlapping rows' pixels must be at most 9, or at most 4 when the
// signatures of the whole overlap differ by more than 16. Answers the shift,
// or none with "REJECTED by pixel check" in the log. None and 0 pass
// unchanged, and so does a shift it cannot judge (frames of other sizes, a
// thin band, too few samples).
std::optional<std::uint32_t> match_pixel_check(std::optional<std::uint32_t> shift, const RgbaImage& prev,
    const RgbaImage& next, const Signature& sig_prev, const Signature& sig_next, std::uint32_t x0, std::uint32_t w,
    std::uint32_t top, std::uint32_t bottom, const RowMask& mask, const ScrollLog& log);

// Of the bottom rows from `lo` up to `cand`, how many stood still pixel for
// pixel between two frames of equal size (`lo` already known to): the
// count from the bottom up to the first row that changed; a masked row (a
// ticker inside a toolbar) counts as still.
std::uint32_t still_bottom_rows(const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t w,
    std::uint32_t lo, std::uint32_t cand, const RowMask& mask = {});

// The footer height two frames confirm row by row, from `lo` rows already
// known to be fixed towards the signatures' candidate `cand`: the bottom
// rows whose pixels match between the frames, unless the rows gained are a
// flat area (at most 3 rows vary from the row above), which only looks
// fixed. Logs a candidate it cut.
std::uint32_t fixed_bottom_px_check(const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t w,
    std::uint32_t lo, std::uint32_t cand, const ScrollLog& log);

// True when the band between `top` and `bottom` is one flat colour; false
// for a band of 40 rows or less, which is too small to judge.
bool band_is_blank(const RgbaImage& frame, std::uint32_t x0, std::uint32_t w, std::uint32_t top, std::uint32_t bottom);

// The first row at or after `start` whose pixels differ in luma by more
// than 10 from the pixel at (x0, start); height − `bottom` when none does.
// x0 lies inside a frame with pixels.
std::uint32_t first_content_row(
    const RgbaImage& frame, std::uint32_t x0, std::uint32_t w, std::uint32_t start, std::uint32_t bottom);

// Column tests over every `row_step`-th row: whether a column's weights
// spread by more than 60, and the mean weight difference of one column
// between two frames of the same size.
bool column_has_content(const RgbaImage& frame, std::uint32_t x, std::uint32_t row_step);
double column_difference(const RgbaImage& a, const RgbaImage& b, std::uint32_t x, std::uint32_t row_step);

}
