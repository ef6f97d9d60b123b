#pragma once

// The most pixels one image may declare. Every decoder a file can reach
// checks the size its header declares against it before it takes pixel
// memory, so a small file that claims a huge picture is refused at once
// instead of exhausting memory. 2^28 pixels (about 16,000 × 16,000) lies
// beyond any real capture.

#include <cstdint>
#include <expected>
#include <string>

namespace orvane::pixels {

inline constexpr std::uint64_t k_max_image_pixels = std::uint64_t(1) << 28;

// Whether width × height stays within the limit; fails with "The image is
// too large: 40000 × 40000 pixels, more than the 268435456 allowed" when
// it does not. Any 64-bit sides, no overflow.
std::expected<void, std::string> check_pixel_limit(std::uint64_t width, std::uint64_t height);

}
