#pragma once

// A window's picture fitted into the recording's fixed size: scaled to fit
// (up or down) keeping its proportions, centred, opaque black around.
// Bilinear with pixel centres at half-integer positions, edges clamped and
// 8-bit fixed-point weights rounded to nearest, so a frame scales the same
// whether its rows are computed on one thread or split across several.

#include "pixels/pixel_rect.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::recorder {

// Where the picture lands in the canvas, in canvas pixels.
using LetterboxPlacement = pixels::PixelRect;
// Zero source sizes place nothing (an all-black canvas).
LetterboxPlacement letterbox_placement(
    std::uint32_t source_width, std::uint32_t source_height, std::uint32_t canvas_width, std::uint32_t canvas_height);

// One output column's two source pixels (byte offsets in a row) and the
// right one's weight out of 256.
struct ColumnTap {
    std::uint32_t left = 0;
    std::uint32_t right = 0;
    std::uint32_t weight = 0;
};
std::vector<ColumnTap> column_table(std::uint32_t source_width, std::uint32_t scaled_width);
// One source row resampled across: four sums (channel x 256) per column.
void resample_row(std::span<const ColumnTap> columns, const std::uint8_t* source_row, std::uint32_t* out);

// The source: BGRA rows `stride` bytes apart.
struct ScaleSource {
    const std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t stride = 0;
};

// Fills `canvas` (resized to canvas_width x canvas_height x 4, rows packed)
// with the fitted picture; a source shorter than its sizes say gives an
// all-black canvas. Pictures of 64 rows or more are split into bands on up
// to `workers` threads (at most 4), joined before it returns. Blocks the
// caller only.
LetterboxPlacement letterbox_scale(const ScaleSource& source, std::vector<std::uint8_t>& canvas,
    std::uint32_t canvas_width, std::uint32_t canvas_height, unsigned workers);

// The workers for this machine: its hardware threads, 1 to 4.
unsigned scaling_workers();

}
