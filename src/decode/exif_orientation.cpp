#include "decode/exif_orientation.h"

#include <cstring>

namespace orvane::decode {

Orientation exif_orientation(std::span<const std::uint8_t> exif)
{
    if (exif.size() >= 6 && std::memcmp(exif.data(), "Exif\0\0", 6) == 0)
        exif = exif.subspan(6);
    if (exif.size() < 8)
        return 1;
    bool little;
    if (exif[0] == 'I' && exif[1] == 'I' && exif[2] == 42 && exif[3] == 0)
        little = true;
    else if (exif[0] == 'M' && exif[1] == 'M' && exif[2] == 0 && exif[3] == 42)
        little = false;
    else
        return 1;
    auto u16 = [&](std::size_t at) -> std::uint32_t {
        return little ? exif[at] | (exif[at + 1] << 8) : (exif[at] << 8) | exif[at + 1];
    };
    auto u32 = [&](std::size_t at) -> std::uint32_t {
        return little ? u16(at) | (u16(at + 2) << 16) : (u16(at) << 16) | u16(at + 2);
    };
    const std::size_t ifd = u32(4);
    if (ifd > exif.size() - 2)
        return 1;
    const std::size_t entries = u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t at = ifd + 2 + i * 12;
        if (at + 12 > exif.size())
            return 1;
        if (u16(at) != 0x0112)
            continue;
        const std::uint32_t type = u16(at + 2);
        // SHORT is the tag's type; a LONG written by a careless tool is read too.
        if (type == 3)
            return valid_orientation(long(u16(at + 8)));
        if (type == 4)
            return valid_orientation(long(u32(at + 8)));
        return 1;
    }
    return 1;
}

}
