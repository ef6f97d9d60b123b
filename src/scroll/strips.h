#pragma once

// The stitched result's pieces: strips cut from frames, stacked top to
// bottom, and the fixed side columns put back beside them. Pure; any thread.

#include "pixels/rgba_image.h"

#include <cstdint>
#include <vector>

namespace orvane::scroll {

using pixels::RgbaImage;

// The rectangle clamped into the frame: its corner moved inside (to the last
// column or row at most), its size cut to what remains but at least one
// column and row while any remains. A frame without pixels gives an empty
// image.
RgbaImage crop(const RgbaImage& frame, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);

// The strips one below the other at the left edge, as wide as the widest
// and as high as all of them, at least 1 × 1; what no strip covers is
// transparent black.
RgbaImage stack_strips(const std::vector<RgbaImage>& strips);

// The sum of the strips' heights.
std::uint64_t stacked_height(const std::vector<RgbaImage>& strips);

// Cuts `rows` off the bottom of every strip taller than `rows` + 8 (a fixed
// footer found late, which each of them holds); answers the rows removed in
// all.
std::uint64_t trim_strip_bottoms(std::vector<RgbaImage>& strips, std::uint32_t rows);

// The stitched centre `centre`, cut from columns `left` onwards, with the
// fixed side columns of `snapshot` (the first frame's body, full width) put
// back around it: the snapshot's columns outside [left, left + centre
// width) beside every row, its last row repeated where the centre is taller.
// The result is max(snapshot width, left + centre width) wide and as high as
// the centre.
RgbaImage compose_fixed_columns(const RgbaImage& centre, const RgbaImage& snapshot, std::uint32_t left);

}
