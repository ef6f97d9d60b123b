#pragma once

// The shadow and highlight tone curve: a 129-sample table per setting, built
// from a smooth bump normalised by its steepest slope, inverted exactly for
// negative amounts, and the two composed once per adjustment call.

#include "image/adjust/adjust_params.h"

#include <array>

namespace orvane::image {

// Entry i is the output for input i/128; entries lie in 0..1.
using ToneTable = std::array<float, 129>;

enum class ToneRegion {
    none,
    shadows,
    highlights,
};

// The bump's normaliser c for the exponent p: the largest of 0.000001 and
// −g′(j/1024) for j = 0..1023.
float tone_normaliser(float p);

// The table for amount a (−1..1), range ρ (0..1) and region: exponent
// p = 8 × 2^(−4ρ), strength k = 0.9 × min(|a|, 1)/c; a ≤ 0 gives the inverse
// of the table of the same positive strength.
ToneTable tone_curve_table(float amount, float range, ToneRegion region);

// The value x looked up with linear interpolation: x clamped to 0..1.
float tone_lookup(const ToneTable& table, float x);

// The composed curve of a record: identity, then the shadows table (when
// `shadows` ≠ 0), then the highlights table (when `highlights` ≠ 0), with the
// amounts clamped to −100..100 and the ranges to 0..100.
ToneTable tone_curve(const AdjustParams& params);

}
