#include "image/heal/blend.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace orvane::image::heal {

namespace {

constexpr int blur_reach = 4;
constexpr std::uint32_t max_feather = 64;

// Mean over the cut window along one axis, `count` pixels `stride` apart,
// at positions [first, end) of the line; each mean is made from its own
// window alone, so a part of a line comes out as in the whole.
void blur_line(const float* in, float* out, std::size_t count, std::size_t stride, std::size_t first, std::size_t end)
{
    for (std::size_t i = first; i < end; ++i) {
        std::size_t lo = i >= blur_reach ? i - blur_reach : 0;
        std::size_t hi = std::min(count - 1, i + blur_reach);
        std::array<float, 4> sum {};
        for (std::size_t j = lo; j <= hi; ++j)
            for (int c = 0; c < 4; ++c)
                sum[c] += in[j * stride * 4 + c];
        auto n = static_cast<float>(hi - lo + 1);
        for (int c = 0; c < 4; ++c)
            out[i * stride * 4 + c] = sum[c] / n;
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

// `box_blur_9` inside `box` only; elsewhere 0.
FloatImage box_blur_9_within(const FloatImage& image, Box box)
{
    std::size_t w = image.width, h = image.height;
    FloatImage across { image.width, image.height, std::vector<float>(image.pixels.size()) };
    std::size_t row0 = box.y0 >= blur_reach ? box.y0 - blur_reach : 0, row1 = std::min(h - 1, box.y1 + blur_reach);
    for (std::size_t y = row0; y <= row1; ++y)
        blur_line(&image.pixels[y * w * 4], &across.pixels[y * w * 4], w, 1, box.x0, box.x1 + 1);
    FloatImage out { image.width, image.height, std::vector<float>(image.pixels.size()) };
    for (std::size_t x = box.x0; x <= box.x1; ++x)
        blur_line(&across.pixels[x * 4], &out.pixels[x * 4], h, w, box.y0, box.y1 + 1);
    return out;
}

}

FloatImage box_blur_9(const FloatImage& image)
{
    if (image.width == 0 || image.height == 0)
        return { image.width, image.height, {} };
    return box_blur_9_within(image, { 0, 0, std::size_t { image.width } - 1, std::size_t { image.height } - 1 });
}

FloatImage repair_blend(const FloatImage& s, const FloatImage& d, const std::vector<std::uint8_t>& holes)
{
    FloatImage out = s;
    std::uint32_t w = s.width, h = s.height;
    std::optional<Box> around = hole_box(holes, w, h);
    if (!around)
        return out;
    // The mean is read at the hole and its four neighbours only.
    Box box { around->x0 > 0 ? around->x0 - 1 : 0, around->y0 > 0 ? around->y0 - 1 : 0,
        std::min<std::size_t>(around->x1 + 1, w - 1), std::min<std::size_t>(around->y1 + 1, h - 1) };
    FloatImage m = box_blur_9_within(s, box);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t i = std::size_t { y } * w + x;
            if (!holes[i])
                continue;
            std::size_t left = std::size_t { y } * w + (x > 0 ? x - 1 : 0);
            std::size_t right = std::size_t { y } * w + std::min(x + 1, w - 1);
            std::size_t up = std::size_t { y > 0 ? y - 1 : 0 } * w + x;
            std::size_t down = std::size_t { std::min(y + 1, h - 1) } * w + x;
            float g = 0;
            for (int c = 0; c < 3; ++c)
                g += (std::fabs(m.pixels[right * 4 + c] - m.pixels[left * 4 + c])
                         + std::fabs(m.pixels[down * 4 + c] - m.pixels[up * 4 + c]))
                    * 0.5f;
            float o = std::clamp(g / 3.0f / 14.0f, 0.0f, 1.0f);
            for (int c = 0; c < 3; ++c) {
                float mean = m.pixels[i * 4 + c];
                float v = s.pixels[i * 4 + c] - mean + (o * mean + (1 - o) * d.pixels[i * 4 + c]);
                out.pixels[i * 4 + c] = std::clamp(v, 0.0f, 255.0f);
            }
        }
    }
    return out;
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
