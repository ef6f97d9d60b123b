#include "image/combine/combine_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::image {

namespace {

    std::uint32_t saturate(double value)
    {
        if (!(value > 0))
            return 0;
        if (value >= double(std::numeric_limits<std::uint32_t>::max()))
            return std::numeric_limits<std::uint32_t>::max();
        return std::uint32_t(value);
    }

    // d / own × other, rounded, at least 1.
    std::uint32_t scaled_side(std::uint32_t common, std::uint32_t own, std::uint32_t other)
    {
        const float v = float(common) / float(own) * float(other);
        return std::max<std::uint32_t>(1, saturate(std::round(v)));
    }

    std::uint32_t at_least_one(std::int64_t v) { return v < 2 ? 1 : std::uint32_t(v); }

}

CombineDirection combine_direction(const CombineOpts& opts)
{
    if (opts.direction == "vertical")
        return CombineDirection::vertical;
    if (opts.direction == "horizontal")
        return CombineDirection::horizontal;
    return CombineDirection::tiles;
}

std::vector<pixels::ImageSize> combine_match_sizes(
    const std::vector<pixels::ImageSize>& sizes, const CombineOpts& opts)
{
    if (sizes.empty())
        return {};
    const pixels::ImageSize first = sizes.front();
    const auto direction = combine_direction(opts);
    if (direction == CombineDirection::tiles) {
        pixels::ImageSize cell = opts.size_match == "value" && opts.target != 0
            ? pixels::ImageSize { opts.target, opts.target }
            : first;
        cell.width = std::max<std::uint32_t>(cell.width, 1);
        cell.height = std::max<std::uint32_t>(cell.height, 1);
        return std::vector<pixels::ImageSize>(sizes.size(), cell);
    }
    const bool vertical = direction == CombineDirection::vertical;
    std::uint32_t common = 0;
    if (opts.size_match == "value")
        common = std::max<std::uint32_t>(opts.target, 1);
    else if (opts.size_match == "first")
        common = vertical ? first.width : first.height;
    if (common == 0)
        return sizes;
    std::vector<pixels::ImageSize> out;
    out.reserve(sizes.size());
    for (const auto& size : sizes) {
        if (vertical)
            out.push_back({ common, scaled_side(common, size.width, size.height) });
        else
            out.push_back({ scaled_side(common, size.height, size.width), common });
    }
    return out;
}

std::uint32_t combine_effective_overlap(
    const std::vector<pixels::ImageSize>& matched, const CombineOpts& opts)
{
    if (matched.empty())
        return 0;
    std::uint32_t smallest = std::numeric_limits<std::uint32_t>::max();
    switch (combine_direction(opts)) {
    case CombineDirection::vertical:
        for (const auto& s : matched)
            smallest = std::min(smallest, s.height);
        break;
    case CombineDirection::horizontal:
        for (const auto& s : matched)
            smallest = std::min(smallest, s.width);
        break;
    default:
        smallest = std::min(matched.front().width, matched.front().height);
        if (smallest == 0)
            return 0;
        return std::min(opts.overlap, smallest - 1);
    }
    if (smallest < 2)
        return 0;
    return std::min(opts.overlap, smallest - 1);
}

std::uint32_t combine_tile_columns(std::size_t count, const CombineOpts& opts)
{
    if (opts.tile_cols != 0)
        return opts.tile_cols;
    auto c = std::uint32_t(std::ceil(std::sqrt(double(count))));
    return std::max<std::uint32_t>(c, 1);
}

pixels::ImageSize combine_layout(const std::vector<pixels::ImageSize>& matched, const CombineOpts& opts)
{
    if (matched.empty())
        return { 1, 1 };
    const std::int64_t n = std::int64_t(matched.size());
    const std::int64_t m = opts.margin;
    const std::int64_t s = opts.spacing;
    const std::int64_t v = combine_effective_overlap(matched, opts);
    std::int64_t sum_w = 0, sum_h = 0, max_w = 0, max_h = 0;
    for (const auto& size : matched) {
        sum_w += size.width;
        sum_h += size.height;
        max_w = std::max<std::int64_t>(max_w, size.width);
        max_h = std::max<std::int64_t>(max_h, size.height);
    }
    switch (combine_direction(opts)) {
    case CombineDirection::vertical: {
        std::int64_t w = 2 * m + max_w;
        std::int64_t h = 2 * m + sum_h + (n - 1) * (s - v);
        return { w == 0 ? 1 : std::uint32_t(w), at_least_one(h) };
    }
    case CombineDirection::horizontal: {
        std::int64_t w = 2 * m + sum_w + (n - 1) * (s - v);
        std::int64_t h = 2 * m + max_h;
        return { at_least_one(w), h == 0 ? 1 : std::uint32_t(h) };
    }
    default: {
        const std::int64_t c = combine_tile_columns(matched.size(), opts);
        const std::int64_t cw = matched.front().width;
        const std::int64_t ch = matched.front().height;
        const std::int64_t rows = (n + c - 1) / c;
        std::int64_t w = 2 * m + cw + (c - 1) * (cw + s - v);
        std::int64_t h = 2 * m + ch + (rows - 1) * (ch + s - v);
        return { at_least_one(w), at_least_one(h) };
    }
    }
}

float combine_preview_scale(
    const std::vector<pixels::ImageSize>& matched, const CombineOpts& opts, std::uint32_t limit)
{
    if (matched.empty() || limit == 0)
        return 1.0F;
    CombineOpts bare = opts;
    bare.margin = 0;
    bare.spacing = 0;
    bare.overlap = 0;
    const pixels::ImageSize size = combine_layout(matched, bare);
    const std::uint32_t larger = std::max(size.width, size.height);
    if (limit >= larger)
        return 1.0F;
    return float(limit) / float(larger);
}

std::uint32_t scale_u32(std::uint32_t value, float scale) { return saturate(std::round(float(value) * scale)); }

}
