#pragma once

// Four-byte pixels between blue-first and red-first order (BGRA and RGBA):
// the screen's grabs come blue first, our images are red first, and some
// files want blue first again.

#include <cstddef>
#include <cstdint>

namespace orvane::pixels {

// Writes `count` pixels of `from` to `to` with the first and third bytes of
// each swapped; the second stays, and so does the fourth unless `opaque`
// sets it to 255. The two must not overlap.
void swap_red_and_blue(const std::uint8_t* from, std::uint8_t* to, std::size_t count, bool opaque = false);

}
