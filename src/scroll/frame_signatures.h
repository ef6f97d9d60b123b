#pragma once

// Frames reduced to one number per pixel row, and what the scroll engine
// reads from two such lists: how far the page moved between two grabs, which
// rows changed, which rows at the top and bottom stood still and carry a
// fixed band, and the signature of the stitched result's tail. Pure; any
// thread. A row's value is the mean of R + 2·G + B over at most 191 sampled
// columns, so the cost of a comparison does not grow with the frame's width.

#include "pixels/rgba_image.h"
#include "scroll/scroll_log.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace orvane::scroll {

using pixels::RgbaImage;

// One value per frame row, top to bottom, between 0 and 1020.
using Signature = std::vector<double>;

// One flag per row, set for a row that changes in place (an animation) and
// must not take part in comparisons. Rows beyond its end are not masked.
using RowMask = std::vector<std::uint8_t>;
inline bool masked(const RowMask& mask, std::size_t row) { return row < mask.size() && mask[row] != 0; }

// Two rows whose values differ by this much or more changed.
inline constexpr double changed_row_threshold = 14.0;

// The columns from min(x0, width − 1) up to, not including, min(width, x0 + w).
struct ColumnSpan {
    std::uint32_t start = 0;
    std::uint32_t end = 0;
};
ColumnSpan column_span(const RgbaImage& frame, std::uint32_t x0, std::uint32_t w);

// The signature over the column band (x0, w): every column of a band
// narrower than 192, else every ⌊width / 96⌋-th. A band without columns
// gives 0 for every row.
Signature row_signature(const RgbaImage& frame, std::uint32_t x0, std::uint32_t w);
inline Signature row_signature(const RgbaImage& frame) { return row_signature(frame, 0, frame.width); }

// How many rows the page moved up from `prev` to `next` (the view scrolled
// down by that much: row r + d of `prev` shows what row r of `next` shows),
// comparing the rows between `top` rows from the top and `bottom` rows from
// the bottom and leaving masked rows out. `hint` is the shift the caller
// expects; among near-equal matches the one closest to it wins. None when no
// shift can be trusted: lists of different lengths, a band of 40 rows or
// less, or no match scoring below 45. Writes its decision to the
// diagnostic log.
std::optional<std::uint32_t> row_delta(const Signature& prev, const Signature& next, std::uint32_t top,
    std::uint32_t bottom, std::optional<double> hint, const RowMask& mask, const ScrollLog& log);

// `row_delta`'s shift, and whether the frames fit each other closely (a
// score below 4) and as well at a shift `repeat_gap` rows or more away from
// it: inside a run of identical lines taller than the band every whole
// number of lines fits alike, and only the scroll itself tells which one
// the page moved.
inline constexpr std::uint32_t repeat_gap = 8;
struct ShiftMatch {
    std::optional<std::uint32_t> shift;
    bool repeating = false;
};
ShiftMatch shift_match(const Signature& prev, const Signature& next, std::uint32_t top, std::uint32_t bottom,
    std::optional<double> hint, const RowMask& mask, const ScrollLog& log);

// The rows below the shorter list's length, not masked, whose values
// differ by `changed_row_threshold` or more.
std::uint32_t changed_rows(const Signature& a, const Signature& b, const RowMask& mask = {});

// Rows whose values differ by 1.0 or more between two grabs of a page that
// did not move: they animate in place.
RowMask animation_mask(const Signature& a, const Signature& b);
std::uint32_t masked_count(const RowMask& mask);

// The fixed bands of two signatures of the same length: the rows at the
// bottom (footer) or top (header) that stayed within 14 of each other, at
// most 45 % of the rows, and only when they are not one flat colour (their
// values in `a` spread by more than 60); 0 otherwise. A masked row (a
// ticker inside a toolbar) neither breaks a band nor counts for its spread.
std::uint32_t fixed_footer_rows(const Signature& a, const Signature& b, const RowMask& mask = {});
std::uint32_t fixed_header_rows(const Signature& a, const Signature& b, const RowMask& mask = {});

// Whether the rows [first, first + count) of a band that stood still
// between `prev` and `next` line up with the page moved by `shift` as well:
// each row's value in `prev` shows again `shift` rows higher in `next`, or
// its value in `next` came from `shift` rows lower in `prev`, wherever those
// rows are in view. Repeated content (a run of identical lines) that moved a
// whole number of its periods looks still, and a band that fits both ways
// proves no fixed band. False when fewer than 8 unmasked rows could be
// compared.
bool band_follows_shift(const Signature& prev, const Signature& next, std::uint32_t first, std::uint32_t count,
    std::uint32_t shift, const RowMask& mask = {});

// The signature, over all columns, of the last 120 rows of the strips
// stacked top to bottom (fewer when they hold fewer); one row of 0 for no
// strips.
Signature tail_signature(const std::vector<RgbaImage>& strips);

}
