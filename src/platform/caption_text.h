#pragma once

// Text rasterised for a caption drawn into video frames: white bold sans
// text on nothing, as one coverage byte per pixel.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

struct CoverageMask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> coverage; // width x height, 0 nothing .. 255 full
};

// `text` (UTF-8, one line) in a bold sans face whose characters are
// `pixel_size` pixels high, with 3 px of margin left and right and 2 px
// above and below. Fails when no font can be loaded or drawn. Any thread.
std::expected<CoverageMask, std::string> rasterize_caption(std::string_view text, std::uint32_t pixel_size);

}
