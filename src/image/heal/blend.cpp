#include "image/heal/blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace orvane::image::heal {

namespace {

constexpr int blur_reach = 4;
constexpr std::uint32_t max_feather = 64;

// Mean over the cut window along one line of `count` pixels, `pixel(j)`
// giving the line's pixel j, at positions [first, end) of the line, written
// `out_step` pixels apart from `out` on; each mean is made from its own
// window alone, so a part of a line comes out as in the whole.
template<class Pixel>
void blur_line(Pixel&& pixel, float* out, std::size_t out_step, std::size_t count, std::size_t first, std::size_t end)
{
    for (std::size_t i = first; i < end; ++i) {
        std::size_t lo = i >= blur_reach ? i - blur_reach : 0;
        std::size_t hi = std::min(count - 1, i + blur_reach);
        std::array<float, 4> sum {};
        for (std::size_t j = lo; j <= hi; ++j)
            for (int c = 0; c < 4; ++c)
                sum[c] += pixel(j)[c];
        auto n = static_cast<float>(hi - lo + 1);
        for (int c = 0; c < 4; ++c)
            out[(i - first) * out_step * 4 + c] = sum[c] / n;
    }
}

// A box of pixels, both ends included.
struct Box {
    std::size_t x0, y0, x1, y1;
};

// The smallest box around the hole pixels, if there are any.
std::optional<Box> hole_box(const std::vector<std::uint8_t>& holes, std::size_t w, std::size_t h)
{
    Box box { w, h, 0, 0 };
    for (std::size_t y = 0; y < h; ++y)
        for (std::size_t x = 0; x < w; ++x)
            if (holes[y * w + x])
                box = { std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y) };
    if (box.x0 > box.x1)
        return std::nullopt;
    return box;
}

// `box_blur_9` at the pixels of `box` only, as an image of the box's size:
// its pixel (x, y) is the mean at (box.x0 + x, box.y0 + y). A small hole in
// a large picture then touches little memory.
FloatImage box_blur_9_within(const FloatImage& image, Box box)
{
    std::size_t w = image.width, h = image.height;
    std::size_t box_w = box.x1 - box.x0 + 1, box_h = box.y1 - box.y0 + 1;
    std::size_t row0 = box.y0 >= blur_reach ? box.y0 - blur_reach : 0, row1 = std::min(h - 1, box.y1 + blur_reach);
    // Along the rows of the box and the reach above and below it, at the box's columns.
    std::vector<float> across((row1 - row0 + 1) * box_w * 4);
    for (std::size_t y = row0; y <= row1; ++y) {
        const float* line = &image.pixels[y * w * 4];
        blur_line([&](std::size_t j) { return line + j * 4; }, &across[(y - row0) * box_w * 4], 1, w, box.x0, box.x1 + 1);
    }
    FloatImage out { static_cast<std::uint32_t>(box_w), static_cast<std::uint32_t>(box_h),
        std::vector<float>(box_w * box_h * 4) };
    for (std::size_t x = 0; x < box_w; ++x) {
        const float* column = &across[x * 4];
        blur_line([&](std::size_t j) { return column + (j - row0) * box_w * 4; }, &out.pixels[x * 4], box_w, h, box.y0,
            box.y1 + 1);
    }
    return out;
}

}

FloatImage box_blur_9(const FloatImage& image)
{
    if (image.width == 0 || image.height == 0)
        return { image.width, image.height, {} };
    return box_blur_9_within(image, { 0, 0, std::size_t { image.width } - 1, std::size_t { image.height } - 1 });
}

FloatImage repair_blend(FloatImage s, const FloatImage& d, const std::vector<std::uint8_t>& holes)
{
    std::vector<float> d_at_holes;
    for (std::size_t i = 0; i < holes.size(); ++i)
        if (holes[i])
            d_at_holes.insert(d_at_holes.end(), &d.pixels[i * 4], &d.pixels[i * 4] + 4);
    return repair_blend_at_holes(std::move(s), d_at_holes, holes);
}

FloatImage repair_blend_at_holes(FloatImage s, const std::vector<float>& d_at_holes, const std::vector<std::uint8_t>& holes)
{
    // S becomes the result in place: the means are taken from it first, and
    // each hole value is read just before it is rewritten.
    std::uint32_t w = s.width, h = s.height;
    std::optional<Box> around = hole_box(holes, w, h);
    if (!around)
        return s;
    // The mean is read at the hole and its four neighbours only.
    Box box { around->x0 > 0 ? around->x0 - 1 : 0, around->y0 > 0 ? around->y0 - 1 : 0,
        std::min<std::size_t>(around->x1 + 1, w - 1), std::min<std::size_t>(around->y1 + 1, h - 1) };
    FloatImage m = box_blur_9_within(s, box);
    // The mean at (x, y) of the picture, which lies inside the box.
    auto at = [&](std::size_t x, std::size_t y) { return ((y - box.y0) * m.width + (x - box.x0)) * 4; };
    const float* d = d_at_holes.data();
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t i = std::size_t { y } * w + x;
            if (!holes[i])
                continue;
            std::size_t left = at(x > 0 ? x - 1 : 0, y);
            std::size_t right = at(std::min(x + 1, w - 1), y);
            std::size_t up = at(x, y > 0 ? y - 1 : 0);
            std::size_t down = at(x, std::min(y + 1, h - 1));
            float g = 0;
            for (int c = 0; c < 3; ++c)
                g += (std::fabs(m.pixels[right + c] - m.pixels[left + c]) + std::fabs(m.pixels[down + c] - m.pixels[up + c]))
                    * 0.5f;
            float o = std::clamp(g / 3.0f / 14.0f, 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c) {
                float mean = m.pixels[at(x, y) + c];
                float v = s.pixels[i * 4 + c] - mean + (o * mean + (1 - o) * d[c]);
                s.pixels[i * 4 + c] = std::clamp(v, 0.0f, 255.0f);
            }
            d += 4;
        }
    }
    return s;
}

pixels::RgbaImage feather_composite(const pixels::RgbaImage& input, const FloatImage& h,
    const std::vector<std::uint8_t>& holes, std::uint32_t feather)
{
    std::uint32_t r = std::min(feather, max_feather);
    std::int64_t w = input.width, ht = input.height;
    std::vector<std::uint32_t> distance(holes.size());
    for (std::size_t i = 0; i < holes.size(); ++i)
        distance[i] = holes[i] ? r + 1 : 0;
    auto at = [&](std::int64_t x, std::int64_t y) -> std::uint32_t {
        if (x < 0 || y < 0 || x >= w || y >= ht)
            return 0;
        return distance[std::size_t(y * w + x)];
    };
    std::optional<Box> box = hole_box(holes, std::size_t(w), std::size_t(ht));
    // Only hole pixels change, so the passes need not leave the hole's box.
    if (feather > 0 && box) {
        auto x0 = std::int64_t(box->x0), y0 = std::int64_t(box->y0), x1 = std::int64_t(box->x1), y1 = std::int64_t(box->y1);
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = x0; x <= x1; ++x) {
                std::size_t i = std::size_t(y * w + x);
                if (holes[i])
                    distance[i] = std::min(distance[i],
                        1 + std::min({ at(x - 1, y), at(x - 1, y - 1), at(x, y - 1), at(x + 1, y - 1) }));
            }
        for (std::int64_t y = y1; y >= y0; --y)
            for (std::int64_t x = x1; x >= x0; --x) {
                std::size_t i = std::size_t(y * w + x);
                if (holes[i])
                    distance[i] = std::min(distance[i],
                        1 + std::min({ at(x + 1, y), at(x - 1, y + 1), at(x, y + 1), at(x + 1, y + 1) }));
            }
    }
    pixels::RgbaImage out = input;
    auto* bytes = reinterpret_cast<std::uint8_t*>(out.pixels.data());
    const auto* in = reinterpret_cast<const std::uint8_t*>(input.pixels.data());
    for (std::size_t i = 0; i < holes.size(); ++i) {
        if (!holes[i])
            continue;
        float t = feather == 0 ? 1.0f : std::min(1.0f, static_cast<float>(distance[i]) / static_cast<float>(r + 1));
        for (int c = 0; c < 4; ++c) {
            float v = h.pixels[i * 4 + c] * t + static_cast<float>(in[i * 4 + c]) * (1 - t);
            bytes[i * 4 + c] = static_cast<std::uint8_t>(std::clamp(std::round(v), 0.0f, 255.0f));
        }
    }
    return out;
}

}
