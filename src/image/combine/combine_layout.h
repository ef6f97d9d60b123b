#pragma once

// The geometry of a combine: the size each input takes on the canvas, the
// canvas size and the reduction of a preview. Pure arithmetic on sizes (in
// signed 64 bits, so a spacing below the overlap steps back instead of
// wrapping); any thread.

#include "decode/face.h"
#include "image/image_options.h"

#include <cstdint>
#include <vector>

namespace orvane::image {

enum class CombineDirection {
    none,
    vertical,
    horizontal,
    tiles,
};

// "vertical", "horizontal", anything else (exactly compared) the grid.
CombineDirection combine_direction(const CombineOpts& opts);

// One placed size per input: a column scales every input to a common width,
// a row to a common height ("first": the first input's, "value": `target`,
// otherwise sizes stay); the grid gives each input the same cell.
std::vector<pixels::ImageSize> combine_match_sizes(
    const std::vector<pixels::ImageSize>& sizes, const CombineOpts& opts);

// The effective overlap between neighbours: `overlap` limited to one less
// than the smallest side that overlaps (0 when that side is below 2).
std::uint32_t combine_effective_overlap(
    const std::vector<pixels::ImageSize>& matched, const CombineOpts& opts);

// The column count of the grid: `tile_cols`, or ⌈√n⌉ (at least 1).
std::uint32_t combine_tile_columns(std::size_t count, const CombineOpts& opts);

// The canvas size for matched sizes, each side at least 1; (1, 1) for none.
pixels::ImageSize combine_layout(const std::vector<pixels::ImageSize>& matched, const CombineOpts& opts);

// 1 for no inputs or a limit of 0; else min(1, limit / L), L the larger side
// of the layout without margin, spacing and overlap.
float combine_preview_scale(
    const std::vector<pixels::ImageSize>& matched, const CombineOpts& opts, std::uint32_t limit);

// round(value × scale) in single precision, half away from zero, saturated.
std::uint32_t scale_u32(std::uint32_t value, float scale);

}
