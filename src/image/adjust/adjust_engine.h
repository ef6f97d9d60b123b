#pragma once

// The adjustment engine: histogram corrections, HDR tone mapping, one pass of
// point operations, then clarity and sharpening, all on the 8-bit values
// scaled to 0..1 in single precision (no linear light, no colour management).
// Alpha is never changed. Pure functions: any thread, no shared state.

#include "decode/face.h"
#include "image/adjust/adjust_params.h"

#include <array>
#include <cstdint>
#include <vector>

namespace orvane::image {

// The record applied to the image's 8-bit RGBA conversion. Never fails; an
// identity record returns the plain conversion. Long passes are divided over
// a few threads by rows; the bytes are the same however they are divided.
pixels::RgbaImage apply_adjustments(const decode::DecodedImage& image, const AdjustParams& params);
pixels::RgbaImage apply_adjustments(const pixels::RgbaImage& image, const AdjustParams& params);
pixels::RgbaImage apply_adjustments(pixels::RgbaImage&& image, const AdjustParams& params);

// The mean over the (2r + 1)² window around each of w × h values, the window
// cut at the edges; sums in double precision from an integral image. A short
// `values` gives an empty result.
std::vector<float> box_blur(const std::vector<float>& values, std::uint32_t w, std::uint32_t h, std::uint32_t r);

using Histogram = std::array<std::uint32_t, 256>;

struct ClipPoints {
    float low = 0;
    float high = 255;
    bool operator==(const ClipPoints&) const = default;
};

// Per channel (red, green, blue): the first bin whose running count from the
// bottom exceeds t = trunc(n × 0.005), and the last whose running count from
// the top does; (0, 255) for n = 0 or when high ≤ low.
std::array<ClipPoints, 3> channel_clip_points(const std::array<Histogram, 3>& histograms, std::uint64_t n);

}
