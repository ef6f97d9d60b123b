#pragma once

// PNG and TIFF encodings of a decoded raster in its own layout: grey, grey
// with alpha, RGB and RGBA at 8 or 16 bits a sample are written as they
// stand, so a 16-bit source stays 16-bit through crop and resize. Pure; any
// thread.

#include "decode/face.h"
#include "pixels/still_encoders.h"

#include <expected>
#include <string>

namespace orvane::image {

// PNG of the raster at its own depth. Float rasters have no PNG form: they
// are written as 16-bit, each sample clamped to 0..1 and scaled to 65535
// with rounding. 8-bit RGBA is written as pixels::encode_png writes it.
std::expected<pixels::EncodedImage, std::string> encode_png_image(const decode::DecodedImage& image);

// LZW TIFF of the raster at its own depth; float rasters as 32-bit IEEE
// samples. 8-bit RGBA is written as pixels::encode_tiff writes it.
std::expected<pixels::EncodedImage, std::string> encode_tiff_image(const decode::DecodedImage& image);

}
