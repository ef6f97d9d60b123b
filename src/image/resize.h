#pragma once

// Resampling of rasters to an exact size: the Lanczos filter of
// three lobes for results that are kept (combine, batch output) and the
// triangle filter for previews. Separable, the vertical pass first, each
// channel filtered on its own (straight alpha, as the decoders give it), the
// filter widened by the scale when reducing so that no detail aliases.
// Large pictures are done in bands of rows on a few threads; every output
// value is summed in the same order either way, so the bytes do not depend
// on the number of threads. Pure functions; any thread.

#include "decode/face.h"

#include <cstdint>

namespace orvane::image {

enum class ResizeFilter {
    none,
    triangle,
    lanczos3,
};

// `image` at exactly width × height (each raised to at least 1); an image
// already of that size is returned unchanged, an empty one as a transparent
// raster of the size.
pixels::RgbaImage resize_rgba(
    const pixels::RgbaImage& image, std::uint32_t width, std::uint32_t height, ResizeFilter filter);

// The same for a raster of any layout, which it keeps: 16-bit samples go
// through the same sums and round half away from zero into 0..65535, float
// samples are stored as summed (no clamping). An empty or short raster gives
// a transparent 8-bit RGBA one of the asked size.
decode::DecodedImage resize_image(
    const decode::DecodedImage& image, std::uint32_t width, std::uint32_t height, ResizeFilter filter);
}
