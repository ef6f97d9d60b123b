#include "base/pixel_memory.h"

#include "platform/memory_hints.h"

namespace orvane::base {

namespace {

    // Below this a buffer holds few pages and comes from the heap's pools.
    constexpr std::size_t large = std::size_t(4) << 20;

    std::vector<std::uint8_t> reserved(std::size_t bytes)
    {
        std::vector<std::uint8_t> pixels;
        pixels.reserve(bytes);
        if (bytes >= large)
            platform::prefer_large_pages(pixels.data(), bytes);
        return pixels;
    }

}

std::vector<std::uint8_t> fresh_pixels(std::size_t bytes)
{
    if (bytes >= large)
        if (auto ready = platform::take_ready_buffer(bytes); ready.size() == bytes)
            return ready;
    std::vector<std::uint8_t> pixels = reserved(bytes);
    pixels.resize(bytes);
    return pixels;
}

std::vector<std::uint8_t> copy_of_pixels(const std::vector<std::uint8_t>& pixels)
{
    std::vector<std::uint8_t> copy = reserved(pixels.size());
    copy.insert(copy.end(), pixels.begin(), pixels.end());
    return copy;
}

}
