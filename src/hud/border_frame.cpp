#include "hud/border_frame.h"

#include <algorithm>
#include <array>

namespace orvane::hud {

namespace {

    constexpr int faint_band = 6;
    constexpr int solid_band = 3;

    void put(pixels::RgbaImage& image, std::int32_t x, std::int32_t y, std::array<std::uint8_t, 4> premultiplied)
    {
        auto* at = image.pixels.data() + (std::size_t(y) * image.width + std::size_t(x)) * 4;
        std::copy(premultiplied.begin(), premultiplied.end(), at);
    }

    std::array<std::uint8_t, 4> red_at(std::uint8_t alpha)
    {
        auto scale = [alpha](std::uint8_t c) { return std::uint8_t(c * alpha / 255); };
        return { scale(mark_red[0]), scale(mark_red[1]), scale(mark_red[2]), alpha };
    }

    void paint_handle(pixels::RgbaImage& image, std::int32_t left, std::int32_t top)
    {
        for (int row = 0; row < handle_size; ++row)
            for (int column = 0; column < handle_size; ++column) {
                auto x = left + column;
                auto y = top + row;
                if (x < 0 || y < 0 || x >= std::int32_t(image.width) || y >= std::int32_t(image.height))
                    continue;
                bool rim = row < 2 || row >= handle_size - 2 || column < 2 || column >= handle_size - 2;
                put(image, x, y, rim ? red_at(255) : std::array<std::uint8_t, 4> { 255, 255, 255, 255 });
            }
    }

    // The handle's band: 0 top or left, 1 middle, 2 bottom or right; -1 none.
    int zone(std::int32_t at, std::int32_t size)
    {
        if (at < handle_size)
            return 0;
        if (at >= size - handle_size)
            return 2;
        auto middle = (size - handle_size) / 2;
        if (at >= middle && at < middle + handle_size)
            return 1;
        return -1;
    }

}

int band_width(FrameMode mode) { return mode == FrameMode::adjustable ? faint_band + solid_band : solid_band; }

platform::ScreenBox frame_window_rect(platform::ScreenBox region, FrameMode mode)
{
    auto f = band_width(mode);
    return { region.x - f, region.y - f, region.width + 2 * f, region.height + 2 * f };
}

pixels::RgbaImage paint_frame(std::int32_t width, std::int32_t height, FrameMode mode)
{
    if (width <= 0 || height <= 0)
        return {};
    auto image = pixels::RgbaImage::blank(std::uint32_t(width), std::uint32_t(height));
    image.source_alpha = pixels::SourceAlpha::present;
    const int band = band_width(mode);
    for (std::int32_t y = 0; y < height; ++y)
        for (std::int32_t x = 0; x < width; ++x) {
            auto d = std::min({ x, y, width - 1 - x, height - 1 - y });
            if (d >= band)
                continue;
            bool faint = mode == FrameMode::adjustable && d < faint_band;
            put(image, x, y, red_at(faint ? 8 : 255));
        }
    if (mode == FrameMode::adjustable) {
        const auto a = width - handle_size;
        const auto b = height - handle_size;
        for (auto [left, top] : std::initializer_list<std::pair<std::int32_t, std::int32_t>> {
                 { 0, 0 }, { a, 0 }, { 0, b }, { a, b }, { a / 2, 0 }, { a / 2, b }, { 0, b / 2 }, { a, b / 2 } })
            paint_handle(image, left, top);
    }
    return image;
}

DragMode drag_mode_at(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height)
{
    const int column = zone(x, width);
    const int row = zone(y, height);
    static constexpr DragMode table[3][3] = {
        { DragMode::top_left, DragMode::top, DragMode::top_right },
        { DragMode::left, DragMode::move, DragMode::right },
        { DragMode::bottom_left, DragMode::bottom, DragMode::bottom_right },
    };
    if (column < 0 || row < 0)
        return DragMode::move;
    // Only the middle handles of the edges resize; the middle of the window moves.
    if (column == 1 && row == 1)
        return DragMode::move;
    return table[row][column];
}

platform::ScreenBox dragged_region(DragMode mode, platform::ScreenBox at_press, std::int32_t dx, std::int32_t dy)
{
    auto [x, y, w, h] = at_press;
    if (mode == DragMode::none)
        return at_press;
    if (mode == DragMode::move)
        return { x + dx, y + dy, w, h };
    platform::ScreenBox out = at_press;
    if (mode == DragMode::left || mode == DragMode::top_left || mode == DragMode::bottom_left) {
        out.x = std::min(x + dx, x + w - min_region_side);
        out.width = x + w - out.x;
    }
    if (mode == DragMode::top || mode == DragMode::top_left || mode == DragMode::top_right) {
        out.y = std::min(y + dy, y + h - min_region_side);
        out.height = y + h - out.y;
    }
    if (mode == DragMode::right || mode == DragMode::top_right || mode == DragMode::bottom_right)
        out.width = w + dx;
    if (mode == DragMode::bottom || mode == DragMode::bottom_left || mode == DragMode::bottom_right)
        out.height = h + dy;
    out.width = std::max(out.width, min_region_side);
    out.height = std::max(out.height, min_region_side);
    return out;
}

}
