#pragma once

// What one decoded picture may take. Every decoder a file can reach checks
// the size its header declares against these before it takes pixel memory,
// so a small file that claims a huge picture is refused at once instead of
// exhausting memory: at most 2^28 pixels (about 16,000 × 16,000, beyond any
// real capture), and at most 512 MiB for one image's buffer (the image
// decoders' allowance, also the largest single allocation the media
// libraries may make).

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace orvane::pixels {

inline constexpr std::uint64_t k_max_image_pixels = std::uint64_t(1) << 28;
inline constexpr std::uint64_t k_image_allowance_bytes = 536'870'912;

inline constexpr std::string_view k_pixel_limit_refusal_start = "The image is too large: ";

// Whether width × height stays within the limit; fails with "The image is
// too large: 40000 × 40000 pixels, more than the 268435456 allowed" when
// it does not. Any 64-bit sides, no overflow.
std::expected<void, std::string> check_pixel_limit(std::uint64_t width, std::uint64_t height);

}
