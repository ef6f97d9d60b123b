#include "image/combine/combine_render.h"

#include "image/combine/combine_layout.h"
#include "image/resize.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace orvane::image {

namespace {

    struct Crop {
        std::uint32_t x = 0;
        std::uint32_t y = 0;
        std::uint32_t width = 0;
        std::uint32_t height = 0;
    };

    // A result of the single-precision formula as a byte, truncated. The
    // allowance keeps results that are whole numbers in exact arithmetic
    // (an opaque canvas stays at 255, not 254.99998) from losing one.
    std::uint8_t truncated(float v) { return std::uint8_t(std::clamp(v + 1e-3F, 0.0F, 255.0F)); }

    // Source-over on straight alpha.
    void blend_pixel(std::uint8_t* dst, const std::uint8_t* src)
    {
        const std::uint8_t sa = src[3];
        if (sa == 0)
            return;
        if (sa == 255) {
            std::copy(src, src + 4, dst);
            return;
        }
        const float as = float(sa) / 255.0F;
        const float ad = float(dst[3]) / 255.0F;
        const float ao = as + ad - as * ad;
        for (int c = 0; c < 3; ++c) {
            const float cs = float(src[c]) / 255.0F;
            const float cd = float(dst[c]) / 255.0F;
            const float v = (cs * as + cd * ad * (1.0F - as)) / ao * 255.0F;
            dst[c] = truncated(v);
        }
        dst[3] = truncated(ao * 255.0F);
    }

    void draw(pixels::RgbaImage& canvas, const pixels::RgbaImage& image, Crop crop, std::int64_t at_x,
        std::int64_t at_y)
    {
        for (std::uint32_t row = 0; row < crop.height; ++row) {
            const std::int64_t y = at_y + row;
            if (y < 0 || y >= std::int64_t(canvas.height))
                continue;
            for (std::uint32_t col = 0; col < crop.width; ++col) {
                const std::int64_t x = at_x + col;
                if (x < 0 || x >= std::int64_t(canvas.width))
                    continue;
                const std::uint8_t* src
                    = &image.pixels[(std::size_t(crop.y + row) * image.width + crop.x + col) * 4];
                blend_pixel(&canvas.pixels[(std::size_t(y) * canvas.width + std::size_t(x)) * 4], src);
            }
        }
    }

    Crop whole(const pixels::RgbaImage& image) { return { 0, 0, image.width, image.height }; }

    // The crop of one side: `cut_lo` and `cut_hi` pixels taken off a side of `size`.
    std::pair<std::uint32_t, std::uint32_t> trim(std::uint32_t size, std::uint32_t cut_lo, std::uint32_t cut_hi)
    {
        const std::uint32_t start = std::min(cut_lo, size == 0 ? 0 : size - 1);
        const std::int64_t kept = std::max<std::int64_t>(1, std::int64_t(size) - cut_lo - cut_hi);
        return { start, std::uint32_t(std::min<std::int64_t>(std::int64_t(size) - start, kept)) };
    }

    std::optional<std::uint8_t> hex_byte(std::string_view text)
    {
        std::uint8_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
        if (error != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return value;
    }

}

std::array<std::uint8_t, 4> combine_background(const CombineOpts& opts)
{
    const std::string& bg = opts.bg;
    if (bg.empty() || bg == "transparent")
        return { 0, 0, 0, 0 };
    std::array<std::uint8_t, 4> colour { 0, 0, 0, 0 };
    if (bg == "white" || bg == "#fff" || bg == "#ffffff") {
        colour = { 255, 255, 255, 0 };
    } else if (bg.size() == 7 && bg[0] == '#') {
        auto r = hex_byte(std::string_view(bg).substr(1, 2));
        auto g = hex_byte(std::string_view(bg).substr(3, 2));
        auto b = hex_byte(std::string_view(bg).substr(5, 2));
        if (r && g && b)
            colour = { *r, *g, *b, 0 };
    }
    const float alpha = std::round(float(std::min<std::uint32_t>(opts.bg_opacity, 100)) / 100.0F * 255.0F);
    colour[3] = std::uint8_t(std::clamp(alpha, 0.0F, 255.0F));
    return colour;
}

void round_corners(pixels::RgbaImage& image, std::uint32_t roundness)
{
    if (roundness == 0 || image.width == 0 || image.height == 0)
        return;
    const float raw = float(std::min<std::uint32_t>(roundness, 100)) / 100.0F
        * float(std::min(image.width, image.height)) * 0.5F;
    auto r = raw >= float(std::numeric_limits<std::uint32_t>::max()) ? std::numeric_limits<std::uint32_t>::max()
                                                                       : std::uint32_t(std::max(raw, 0.0F));
    r = std::min({ r, image.width / 2, image.height / 2 });
    if (r < 1)
        return;
    const std::int64_t w = image.width;
    const std::int64_t h = image.height;
    const std::int64_t ri = r;
    const float rf = float(r);
    auto corner_span = [&](std::int64_t v, std::int64_t size) -> std::optional<std::int64_t> {
        if (v < ri)
            return ri;
        if (v > size - ri - 1)
            return size - ri - 1;
        return std::nullopt;
    };
    for (std::int64_t y = 0; y < h; ++y) {
        auto cy = corner_span(y, h);
        if (!cy)
            continue;
        for (std::int64_t x = 0; x < w; ++x) {
            auto cx = corner_span(x, w);
            if (!cx)
                continue;
            const float dx = float(x - *cx);
            const float dy = float(y - *cy);
            const float d = std::sqrt(dx * dx + dy * dy);
            std::uint8_t& alpha = image.pixels[(std::size_t(y) * image.width + std::size_t(x)) * 4 + 3];
            if (d > rf)
                alpha = 0;
            else if (d > rf - 1.0F)
                alpha = std::uint8_t(std::clamp(float(alpha) * std::clamp(rf - d, 0.0F, 1.0F), 0.0F, 255.0F));
        }
    }
}

pixels::RgbaImage combine_render(std::vector<pixels::RgbaImage> inputs, const CombineOpts& opts)
{
    if (inputs.empty())
        return pixels::RgbaImage::blank(1, 1);

    std::vector<pixels::ImageSize> sizes;
    for (const auto& input : inputs)
        sizes.push_back({ input.width, input.height });
    const auto direction = combine_direction(opts);
    const bool resamples = direction == CombineDirection::tiles || opts.size_match == "value"
        || opts.size_match == "first";
    if (resamples) {
        const auto matched = combine_match_sizes(sizes, opts);
        for (std::size_t i = 0; i < inputs.size(); ++i)
            inputs[i] = resize_rgba(inputs[i], matched[i].width, matched[i].height, ResizeFilter::lanczos3);
    }
    sizes.clear();
    for (auto& input : inputs) {
        round_corners(input, opts.roundness);
        sizes.push_back({ input.width, input.height });
    }

    const pixels::ImageSize canvas_size = combine_layout(sizes, opts);
    pixels::RgbaImage canvas = pixels::RgbaImage::blank(canvas_size.width, canvas_size.height);
    const auto bg = combine_background(opts);
    for (std::size_t i = 0; i < canvas.pixels.size(); i += 4)
        std::copy(bg.begin(), bg.end(), canvas.pixels.begin() + std::ptrdiff_t(i));

    const std::int64_t n = std::int64_t(inputs.size());
    const std::int64_t m = opts.margin;
    const std::int64_t s = opts.spacing;
    const std::uint32_t v = combine_effective_overlap(sizes, opts);
    const std::int64_t vi = v;
    const std::uint32_t c = combine_tile_columns(inputs.size(), opts);

    // Places, in input order.
    std::vector<std::pair<std::int64_t, std::int64_t>> at;
    std::int64_t widest = 0, tallest = 0;
    for (const auto& size : sizes) {
        widest = std::max<std::int64_t>(widest, size.width);
        tallest = std::max<std::int64_t>(tallest, size.height);
    }
    std::int64_t run = m;
    for (std::int64_t i = 0; i < n; ++i) {
        const auto& size = sizes[std::size_t(i)];
        switch (direction) {
        case CombineDirection::vertical:
            at.emplace_back(m + (widest - size.width) / 2, run);
            run += std::int64_t(size.height) + s - vi;
            break;
        case CombineDirection::horizontal:
            at.emplace_back(run, m + (tallest - size.height) / 2);
            run += std::int64_t(size.width) + s - vi;
            break;
        default: {
            const std::int64_t cw = sizes.front().width;
            const std::int64_t ch = sizes.front().height;
            at.emplace_back(m + (i % c) * (cw + s - vi), m + (i / c) * (ch + s - vi));
            break;
        }
        }
    }

    if (opts.overlap_top == "both" && v > 0) {
        const std::uint32_t lo = v / 2;
        const std::uint32_t hi = v - v / 2;
        for (std::int64_t i = 0; i < n; ++i) {
            const pixels::RgbaImage& image = inputs[std::size_t(i)];
            const bool has_next = i + 1 < n;
            std::uint32_t left = 0, right = 0, top = 0, bottom = 0;
            switch (direction) {
            case CombineDirection::vertical:
                top = i > 0 ? lo : 0;
                bottom = has_next ? hi : 0;
                break;
            case CombineDirection::horizontal:
                left = i > 0 ? lo : 0;
                right = has_next ? hi : 0;
                break;
            default: {
                const std::int64_t col = i % c;
                left = col > 0 ? lo : 0;
                right = col + 1 < std::int64_t(c) && has_next ? hi : 0;
                top = i / c > 0 ? lo : 0;
                bottom = i + std::int64_t(c) < n ? hi : 0;
                break;
            }
            }
            auto [x0, width] = trim(image.width, left, right);
            auto [y0, height] = trim(image.height, top, bottom);
            draw(canvas, image, { x0, y0, width, height }, at[std::size_t(i)].first + left,
                at[std::size_t(i)].second + top);
        }
        return canvas;
    }

    if (opts.overlap_top == "earlier") {
        for (std::int64_t i = n - 1; i >= 0; --i)
            draw(canvas, inputs[std::size_t(i)], whole(inputs[std::size_t(i)]), at[std::size_t(i)].first,
                at[std::size_t(i)].second);
    } else {
        for (std::int64_t i = 0; i < n; ++i)
            draw(canvas, inputs[std::size_t(i)], whole(inputs[std::size_t(i)]), at[std::size_t(i)].first,
                at[std::size_t(i)].second);
    }
    return canvas;
}

}
