#include "pixels/pixel_limit.h"

namespace orvane::pixels {

std::expected<void, std::string> check_pixel_limit(std::uint64_t width, std::uint64_t height)
{
    // Divide rather than multiply, so no product can wrap.
    if (width == 0 || height == 0 || width <= k_max_image_pixels / height)
        return {};
    return std::unexpected(std::string(k_pixel_limit_refusal_start) + std::to_string(width) + " × " + std::to_string(height)
        + " pixels, more than the " + std::to_string(k_max_image_pixels) + " allowed");
}

}
