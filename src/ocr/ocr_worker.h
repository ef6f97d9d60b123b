#pragma once

// The preparation of a cropped screen image for recognition: the brightness
// range of low-contrast crops stretched, the image enlarged towards a longest
// side of 3200 pixels, sharpened with an unsharp mask, then recognised over
// every installed language and its lines cleaned. Blocks the calling thread;
// touches no shared state.

#include "ocr/engine.h"

#include <expected>
#include <string>

namespace orvane::ocr {

// Stretches the levels between the 1st and 99th luminance percentiles to
// 0..255 when they span 10 to 149 levels; other images stay as they are.
void stretch_levels(pixels::RgbaImage& image);

struct WorkerSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool resample = false;
};
// The size a crop is recognised at: scaled by 3200 / longest side, clamped
// to 1..4, resampled only above 1.05.
WorkerSize worker_size(std::uint32_t width, std::uint32_t height);

// Unsharp mask: a 5-tap Gaussian of sigma 1.2, threshold 2, on every channel.
void unsharp_mask(pixels::RgbaImage& image);

// The cleaned text of the crop, or the encoder's or engine's error text.
std::expected<std::string, std::string> ocr_worker(
    const OcrEngine& engine, const platform::ImageCodec& codec, pixels::RgbaImage image);

}
