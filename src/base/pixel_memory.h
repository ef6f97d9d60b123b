#pragma once

// Pixel buffers of whole pictures. A 12 MP picture is 48 MB, and filling that
// much fresh memory page by page costs more than most passes over it; these
// ask for large pages first.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orvane::base {

// `bytes` zero bytes. Throws std::bad_alloc as a vector would. Any thread.
std::vector<std::uint8_t> fresh_pixels(std::size_t bytes);

// A copy of `pixels`. Throws std::bad_alloc as a vector would. Any thread.
std::vector<std::uint8_t> copy_of_pixels(const std::vector<std::uint8_t>& pixels);

}
