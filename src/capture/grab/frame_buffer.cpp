#include "capture/grab/frame_buffer.h"

#include "base/pixel_memory.h"
#include "pixels/channel_swap.h"

#include <algorithm>
#include <cstring>
#include <fmt/format.h>
#include <limits>

namespace orvane::capture {

std::expected<RgbaImage, std::string> image_from_bgra(
    const std::vector<std::uint8_t>& bytes, std::size_t row_pitch, std::uint32_t width, std::uint32_t height)
{
    constexpr auto limit = std::numeric_limits<std::size_t>::max();
    std::size_t row_bytes = std::size_t(width) * 4;
    if (height != 0 && row_bytes > limit / height)
        return std::unexpected(std::string("Failed to build RgbaImage from buffer"));
    RgbaImage image;
    image.width = width;
    image.height = height;
    if (width == 0 || height == 0)
        return image;
    // The last row needs only its pixels, not a whole pitch.
    bool pitch_fits = row_pitch >= row_bytes && row_pitch <= (limit - row_bytes) / height;
    if (!pitch_fits || bytes.size() < row_pitch * (height - 1) + row_bytes)
        return std::unexpected(
            fmt::format("frame buffer is too short for {}x{} at pitch {}", width, height, row_pitch));
    // A whole screen is tens of megabytes of fresh memory: asked for in
    // large pages, so that filling it takes a few page faults, not thousands.
    image.pixels = base::fresh_pixels(row_bytes * height);
    std::uint8_t* to = image.pixels.data();
    for (std::uint32_t row = 0; row < height; ++row, to += row_bytes)
        pixels::swap_red_and_blue(bytes.data() + row * row_pitch, to, width);
    return image;
}

std::expected<RgbaImage, std::string> image_from_frame(const platform::BgraFrame& frame)
{
    return image_from_bgra(frame.bytes, frame.row_pitch, frame.width, frame.height);
}

bool is_black_region(
    const RgbaImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    std::uint32_t step_x = std::max<std::uint32_t>(1, width / 64);
    std::uint32_t step_y = std::max<std::uint32_t>(1, height / 64);
    std::uint64_t samples = 0;
    std::uint64_t dark = 0;
    for (std::uint64_t dy = 0; dy < height; dy += step_y) {
        std::uint64_t py = y + dy;
        if (py >= image.height)
            break;
        for (std::uint64_t dx = 0; dx < width; dx += step_x) {
            std::uint64_t px = x + dx;
            if (px >= image.width)
                break;
            const std::uint8_t* p = image.pixels.data() + (py * image.width + px) * 4;
            ++samples;
            if (p[0] <= 9 && p[1] <= 9 && p[2] <= 9)
                ++dark;
        }
    }
    return samples > 0 && dark * 1000 >= samples * 995;
}

bool is_black(const RgbaImage& image)
{
    return is_black_region(image, 0, 0, image.width, image.height);
}

PixelRect clamp_to_image(PixelRect rect, std::uint32_t width, std::uint32_t height)
{
    std::uint32_t x = std::min(rect.x, width > 0 ? width - 1 : 0);
    std::uint32_t y = std::min(rect.y, height > 0 ? height - 1 : 0);
    return { x, y, std::max<std::uint32_t>(1, std::min(rect.width, width - x)),
        std::max<std::uint32_t>(1, std::min(rect.height, height - y)) };
}

bool crop_is_black(const RgbaImage& image, PixelRect rect)
{
    auto r = clamp_to_image(rect, image.width, image.height);
    return is_black_region(image, r.x, r.y, r.width, r.height);
}

void paste(RgbaImage& onto, const RgbaImage& from, std::int64_t left, std::int64_t top)
{
    std::int64_t x0 = std::max<std::int64_t>(left, 0);
    std::int64_t y0 = std::max<std::int64_t>(top, 0);
    std::int64_t x1 = std::min<std::int64_t>(left + from.width, onto.width);
    std::int64_t y1 = std::min<std::int64_t>(top + from.height, onto.height);
    if (x0 >= x1 || y0 >= y1)
        return;
    std::size_t span = std::size_t(x1 - x0) * 4;
    for (std::int64_t y = y0; y < y1; ++y)
        std::memcpy(onto.pixels.data() + (std::size_t(y) * onto.width + x0) * 4,
            from.pixels.data() + (std::size_t(y - top) * from.width + (x0 - left)) * 4, span);
}

RgbaImage crop(const RgbaImage& image, std::uint32_t left, std::uint32_t top, std::uint32_t width, std::uint32_t height)
{
    RgbaImage out;
    out.width = width;
    out.height = height;
    out.pixels.resize(std::size_t(width) * height * 4);
    for (std::uint32_t row = 0; row < height; ++row)
        std::memcpy(out.pixels.data() + std::size_t(row) * width * 4,
            image.pixels.data() + (std::size_t(top + row) * image.width + left) * 4, std::size_t(width) * 4);
    return out;
}

}
