#pragma once

// Moving between pyramid levels and giving a hole its first, smooth content.
// Colour never flows between pixels of different labels, and pixels flagged
// near are used as samples only when nothing better exists. None of these can
// fail; all run on the caller's thread.

#include "image/heal/heal_level.h"

#include <cstddef>
#include <vector>

namespace orvane::image::heal {

// The next coarser level, ⌈w/2⌉ × ⌈h/2⌉: the mean of the known pixels of each
// 2 × 2 block (of all of them when none is known; the coarse pixel is then a
// hole). Labels and near flags are 0.
HealLevel downsample_level(const HealLevel& fine);

// Re-averages the known pixels of levels 1 and up from the level below, by
// label and preferring pixels that are not near. Hole pixels are untouched.
void refine_coarse_levels(std::vector<HealLevel>& pyramid);

// Writes the hole pixels of `fine` by bilinear interpolation from `coarse`,
// using only corners of the same label while any carries weight.
void upsample_holes(const HealLevel& coarse, HealLevel& fine);

// Every hole pixel takes the mean colour of the hole's border of its label
// (plain border pixels first, then near ones, then all border pixels, then
// every known pixel, then mid grey when nothing is known).
void fill_holes_by_label(HealLevel& level);

// Gauss–Seidel smoothing of the hole pixels: passes alternate between row
// order and its reverse.
void diffuse_holes(HealLevel& level, unsigned passes);
void diffuse_pixel(HealLevel& level, std::size_t index);

}
