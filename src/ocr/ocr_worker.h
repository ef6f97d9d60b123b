#pragma once

// The preparation of a cropped screen image for recognition: the brightness
// range of low-contrast crops stretched, the image enlarged until its lines of
// text are about as tall as the recognition engine reads best (towards a
// longest side of 3200 pixels when no line is found), sharpened with an
// unsharp mask, then recognised over every installed language and its lines
// cleaned. Blocks the calling thread;
// touches no shared state.

#include "ocr/engine.h"
#include "platform/image_codec.h"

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

// The height in pixels of the crop's lines of text: the median height of
// the bands of rows that hold ink (pixels far from the commonest level),
// leaving out columns inked nearly top to bottom (a frame's edge) and bands
// of under 4 rows (rules, underlines). 0 when the crop shows no such band.
std::uint32_t text_line_height(const pixels::RgbaImage& image);

// The size a crop whose lines are `line_height` tall is recognised at: the
// enlargement, together with the one recognize_text adds, brings its lines
// near the height the recognition engine reads best; never below the crop's
// own size, at most four times it, and at most 12 million pixels once the
// engine has enlarged it. Without a line height: worker_size.
WorkerSize worker_size_for_text(
    std::uint32_t width, std::uint32_t height, std::uint32_t line_height, const OcrEngine& engine);

// Unsharp mask: a 5-tap Gaussian of sigma 1.2, threshold 2, on every channel.
void unsharp_mask(pixels::RgbaImage& image);

// The cleaned text of the crop, or the encoder's or engine's error text.
std::expected<std::string, std::string> ocr_worker(
    const OcrEngine& engine, const platform::ImageCodec& codec, pixels::RgbaImage image);

}
