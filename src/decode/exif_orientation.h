#pragma once

// The orientation tag (0x0112) of EXIF metadata: the TIFF structure that
// JPEG APP1 segments, PNG eXIf chunks, WebP EXIF chunks and the other formats'
// EXIF boxes carry.

#include "decode/decoded_image.h"

#include <cstdint>
#include <span>

namespace orvane::decode {

// Reads the orientation from EXIF bytes that start with the TIFF header
// ("II*\0" or "MM\0*"), or with the "Exif\0\0" prefix before it. Missing,
// damaged or out-of-range data reads as 1. Bounds-checked: never reads
// outside `exif`.
Orientation exif_orientation(std::span<const std::uint8_t> exif);

}
