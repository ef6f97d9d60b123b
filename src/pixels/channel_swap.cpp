#include "pixels/channel_swap.h"

#include <cstring>

namespace orvane::pixels {

namespace {

    // One pixel as a little-endian word, or four of them as a vector of words.
    template<class Pixels> Pixels swapped(Pixels p, std::uint32_t set)
    {
        return (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16) | set;
    }

    using Four = std::uint32_t __attribute__((vector_size(16)));

}

void swap_red_and_blue(const std::uint8_t* from, std::uint8_t* to, std::size_t count, bool opaque)
{
    const std::uint32_t set = opaque ? 0xff000000u : 0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        Four p;
        std::memcpy(&p, from + i * 4, sizeof p);
        p = swapped(p, set);
        std::memcpy(to + i * 4, &p, sizeof p);
    }
    for (; i < count; ++i) {
        std::uint32_t p;
        std::memcpy(&p, from + i * 4, sizeof p);
        p = swapped(p, set);
        std::memcpy(to + i * 4, &p, sizeof p);
    }
}

}
