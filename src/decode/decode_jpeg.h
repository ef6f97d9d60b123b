#pragma once

// The JPEG fast paths: a reduced decode in the DCT domain for thumbnails and a
// header-only size read, both through an 8 KiB buffered file reader.

#include "decode/decoded_image.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>

namespace orvane::decode {

// The DCT reduction k/8 (k of 1, 2, 4, 8) for a JPEG of width × height asked
// for an edge of `size`: the smallest k whose output reaches the edge on one
// side. Size 0 counts as 1; sizes above 65535 as 65535.
unsigned jpeg_reduction_eighths(std::uint32_t width, std::uint32_t height, std::uint32_t size);

// What a progressive JPEG's decode holds whatever its output size: every
// coefficient of the whole picture. Answers whether those bytes may be
// taken (and keeps them taken until the decode returns).
using CoefficientGate = std::function<bool(std::uint64_t bytes)>;

// A JPEG decoded at the reduction above and turned by its EXIF orientation,
// as 8-bit grey or RGB. Nothing for other layouts (16-bit, CMYK, YCCK), for
// a progressive one whose coefficients `gate` (when given) refuses, and on
// any failure, so the caller falls back to the full decoder.
std::optional<DecodedImage> decode_jpeg_scaled(
    const std::filesystem::path& path, std::uint32_t size, const CoefficientGate& gate = {});

// A JPEG's size as displayed (swapped for a quarter-turn EXIF orientation),
// from the header alone. Nothing on any failure.
std::optional<ImageSize> read_jpeg_size(const std::filesystem::path& path);

}
