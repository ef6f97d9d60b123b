#include "image/heal/blend.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane::image::heal {

namespace {

constexpr int blur_reach = 4;
constexpr std::uint32_t max_feather = 64;

// Mean over the cut window along one axis, `count` pixels `stride` apart.
void blur_line(const float* in, float* out, std::size_t count, std::size_t stride)
{
    for (std::size_t i = 0; i < count; ++i) {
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

}

FloatImage box_blur_9(const FloatImage& image)
{
    std::size_t w = image.width, h = image.height;
    FloatImage across { image.width, image.height, std::vector<float>(image.pixels.size()) };
    for (std::size_t y = 0; y < h; ++y)
        blur_line(&image.pixels[y * w * 4], &across.pixels[y * w * 4], w, 1);
    FloatImage out { image.width, image.height, std::vector<float>(image.pixels.size()) };
    for (std::size_t x = 0; x < w; ++x)
        blur_line(&across.pixels[x * 4], &out.pixels[x * 4], h, w);
    return out;
}

FloatImage repair_blend(const FloatImage& s, const FloatImage& d, const std::vector<std::uint8_t>& holes)
{
    FloatImage m = box_blur_9(s);
    FloatImage out = s;
    std::uint32_t w = s.width, h = s.height;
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
    if (feather > 0) {
        for (std::int64_t y = 0; y < ht; ++y)
            for (std::int64_t x = 0; x < w; ++x) {
                std::size_t i = std::size_t(y * w + x);
                if (holes[i])
                    distance[i] = std::min(distance[i],
                        1 + std::min({ at(x - 1, y), at(x - 1, y - 1), at(x, y - 1), at(x + 1, y - 1) }));
            }
        for (std::int64_t y = ht - 1; y >= 0; --y)
            for (std::int64_t x = w - 1; x >= 0; --x) {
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
