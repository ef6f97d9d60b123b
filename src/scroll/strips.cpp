#include "scroll/strips.h"

#include <algorithm>
#include <cstring>

namespace orvane::scroll {

namespace {

    std::uint32_t clamped_length(std::uint32_t asked, std::uint32_t remaining)
    {
        return std::min(remaining, std::max(std::min(asked, remaining), 1u));
    }

    void copy_row_part(const RgbaImage& from, std::uint32_t from_x, std::uint32_t from_y, RgbaImage& to,
        std::uint32_t to_x, std::uint32_t to_y, std::uint32_t width)
    {
        std::memcpy(to.pixels.data() + (std::size_t(to_y) * to.width + to_x) * 4,
            from.pixels.data() + (std::size_t(from_y) * from.width + from_x) * 4, std::size_t(width) * 4);
    }

}

RgbaImage crop(const RgbaImage& frame, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    std::uint32_t left = frame.width == 0 ? 0 : std::min(x, frame.width - 1);
    std::uint32_t top = frame.height == 0 ? 0 : std::min(y, frame.height - 1);
    std::uint32_t w = clamped_length(width, frame.width - left);
    std::uint32_t h = clamped_length(height, frame.height - top);
    RgbaImage out = RgbaImage::blank(w, h);
    for (std::uint32_t row = 0; row < h; ++row)
        copy_row_part(frame, left, top + row, out, 0, row, w);
    return out;
}

std::uint64_t stacked_height(const std::vector<RgbaImage>& strips)
{
    std::uint64_t height = 0;
    for (const auto& strip : strips)
        height += strip.height;
    return height;
}

RgbaImage stack_strips(const std::vector<RgbaImage>& strips)
{
    std::uint32_t width = 1;
    for (const auto& strip : strips)
        width = std::max(width, strip.width);
    auto height = std::uint32_t(std::max<std::uint64_t>(stacked_height(strips), 1));
    RgbaImage out = RgbaImage::blank(width, height);
    std::uint32_t y = 0;
    for (const auto& strip : strips)
        for (std::uint32_t row = 0; row < strip.height; ++row, ++y)
            copy_row_part(strip, 0, row, out, 0, y, strip.width);
    return out;
}

std::uint64_t trim_strip_bottoms(std::vector<RgbaImage>& strips, std::uint32_t rows)
{
    std::uint64_t removed = 0;
    if (rows == 0)
        return 0;
    for (auto& strip : strips) {
        if (strip.height <= std::uint64_t(rows) + 8)
            continue;
        strip.height -= rows;
        strip.pixels.resize(std::size_t(strip.width) * strip.height * 4);
        removed += rows;
    }
    return removed;
}

RgbaImage compose_fixed_columns(const RgbaImage& centre, const RgbaImage& snapshot, std::uint32_t left)
{
    auto width = std::uint32_t(std::max<std::uint64_t>({ snapshot.width, std::uint64_t(left) + centre.width, 1 }));
    RgbaImage out = RgbaImage::blank(width, centre.height);
    std::uint32_t columns = std::min(width, snapshot.width);
    std::uint64_t centre_end = std::uint64_t(left) + centre.width;
    for (std::uint32_t y = 0; y < centre.height && snapshot.height > 0; ++y) {
        std::uint32_t source_row = std::min(y, snapshot.height - 1);
        // Left of the centre, then right of it.
        copy_row_part(snapshot, 0, source_row, out, 0, y, std::min(left, columns));
        if (centre_end < columns)
            copy_row_part(snapshot, std::uint32_t(centre_end), source_row, out, std::uint32_t(centre_end), y,
                columns - std::uint32_t(centre_end));
    }
    for (std::uint32_t y = 0; y < centre.height; ++y)
        copy_row_part(centre, 0, y, out, left, y, centre.width);
    return out;
}

}
