#pragma once

// The images every grab produces and the small pixel operations the grab
// chains share: BGRA frames to RGBA images, crops, pastes and the black test.

#include "pixels/pixel_rect.h"
#include "pixels/rgba_image.h"
#include "platform/screen_grab.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

namespace orvane::capture {

using pixels::PixelRect;
using pixels::RgbaImage;

// Converts `height` rows of `row_pitch` bytes of BGRA pixels into an RGBA
// image, swapping blue and red and keeping alpha as it is. Fails with
// "Failed to build RgbaImage from buffer" when the size cannot be held, and
// with "frame buffer is too short for {w}x{h} at pitch {p}" when `bytes` does
// not hold every row, or the pitch is below width × 4.
std::expected<RgbaImage, std::string> image_from_bgra(
    const std::vector<std::uint8_t>& bytes, std::size_t row_pitch, std::uint32_t width, std::uint32_t height);
std::expected<RgbaImage, std::string> image_from_frame(const platform::BgraFrame& frame);

// The black test: a grid with steps of width/64 and height/64 (at least 1)
// over the rectangle (x, y, width, height) of `image`; a sample is dark when
// red, green and blue are each at most 9; black when at least one sample was
// taken and dark × 1000 ≥ samples × 995. Samples outside the image are
// skipped.
bool is_black_region(
    const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height);
bool is_black(const RgbaImage& image);

// Pulls a selection inside an image of width × height: the corner moves to
// the last column or row when it lies beyond, and the size shrinks to what
// is left but never below 1 × 1, so an empty or outside selection still
// saves one pixel strip rather than nothing.
PixelRect clamp_to_image(PixelRect rect, std::uint32_t width, std::uint32_t height);

// The black test over the clamped selection.
bool crop_is_black(const RgbaImage& image, PixelRect rect);

// Copies `from` into `onto` with its top-left at (left, top), which may be
// negative; replaces pixels, cut at the edges of `onto`.
void paste(RgbaImage& onto, const RgbaImage& from, std::int64_t left, std::int64_t top);

// The rectangle (left, top, width, height) of `image`, which must lie inside it.
RgbaImage crop(const RgbaImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height);

}
