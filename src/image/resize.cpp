#include "image/resize.h"

#include "image/pixel_memory.h"
#include "image/row_bands.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace orvane::image {

namespace {

    constexpr double pi = 3.14159265358979323846;

    double sinc(double x)
    {
        if (x == 0.0)
            return 1.0;
        const double a = x * pi;
        return std::sin(a) / a;
    }

    double kernel(ResizeFilter filter, double x)
    {
        x = std::fabs(x);
        if (filter == ResizeFilter::triangle)
            return x < 1.0 ? 1.0 - x : 0.0;
        return x < 3.0 ? sinc(x) * sinc(x / 3.0) : 0.0;
    }

    double support(ResizeFilter filter) { return filter == ResizeFilter::triangle ? 1.0 : 3.0; }

    // For each output position along one axis: the first source index and
    // the normalised weights of the source samples from there.
    struct Taps {
        std::vector<std::uint32_t> first;
        std::vector<std::uint32_t> count;
        std::vector<float> weights; // `stride` per output position
        std::size_t stride = 0;
    };

    Taps make_taps(std::uint32_t source, std::uint32_t target, ResizeFilter filter)
    {
        Taps taps;
        const double ratio = double(source) / double(target);
        const double scale = std::max(1.0, ratio);
        const double radius = support(filter) * scale;
        taps.stride = std::size_t(std::ceil(radius)) * 2 + 1;
        taps.first.resize(target);
        taps.count.resize(target);
        taps.weights.assign(std::size_t(target) * taps.stride, 0.0F);
        std::vector<double> raw(taps.stride);
        for (std::uint32_t out = 0; out < target; ++out) {
            const double centre = (double(out) + 0.5) * ratio;
            auto lo = std::int64_t(std::floor(centre - radius));
            auto hi = std::int64_t(std::ceil(centre + radius));
            lo = std::max<std::int64_t>(lo, 0);
            hi = std::min<std::int64_t>(hi, source);
            if (hi - lo > std::int64_t(taps.stride))
                hi = lo + std::int64_t(taps.stride);
            double sum = 0;
            std::size_t n = 0;
            for (auto i = lo; i < hi; ++i, ++n) {
                raw[n] = kernel(filter, (double(i) + 0.5 - centre) / scale);
                sum += raw[n];
            }
            taps.first[out] = std::uint32_t(lo);
            taps.count[out] = std::uint32_t(n);
            float* w = &taps.weights[std::size_t(out) * taps.stride];
            for (std::size_t k = 0; k < n; ++k)
                w[k] = float(sum != 0 ? raw[k] / sum : 0.0);
        }
        return taps;
    }

    // round() half away from zero, then clamped to a byte, in a form the
    // compiler vectorises: below 0 every value rounds to 0 or less, above
    // 255 to 255 or more, and in between v − trunc(v) is exact.
    inline std::uint8_t to_byte(float v)
    {
        if (!(v > 0.0F))
            return 0;
        if (v >= 255.0F)
            return 255;
        const auto whole = std::int32_t(v);
        return std::uint8_t(whole + (v - float(whole) >= 0.5F ? 1 : 0));
    }

    using Lanes = float __attribute__((vector_size(16)));

    // The columns of one row are filtered in chunks that stay in the first
    // level cache while every tap adds into them.
    constexpr std::size_t chunk = 512;

    // One output row of the vertical pass: for each value, the taps added in
    // their order to 0, as floats, exactly as a plain loop over taps would.
    void vertical_row(const std::uint8_t* __restrict source, std::size_t row_bytes, const Taps& taps, std::uint32_t y,
        float* __restrict out)
    {
        const float* weights = &taps.weights[std::size_t(y) * taps.stride];
        const std::uint32_t first = taps.first[y];
        const std::uint32_t count = taps.count[y];
        for (std::size_t start = 0; start < row_bytes; start += chunk) {
            const std::size_t n = std::min(chunk, row_bytes - start);
            float* __restrict acc = out + start;
            for (std::size_t i = 0; i < n; ++i)
                acc[i] = 0.0F;
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint8_t* __restrict in = source + std::size_t(first + k) * row_bytes + start;
                const float weight = weights[k];
                for (std::size_t i = 0; i < n; ++i)
                    acc[i] += weight * float(in[i]);
            }
        }
    }

    // One output row of the horizontal pass; the four channels of a pixel
    // travel together, each lane summing its taps in order from 0.
    void horizontal_row(const float* __restrict row, const Taps& taps, std::uint32_t width, std::uint8_t* __restrict out)
    {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* weights = &taps.weights[std::size_t(x) * taps.stride];
            const float* in = row + std::size_t(taps.first[x]) * 4;
            Lanes sum = { 0.0F, 0.0F, 0.0F, 0.0F };
            for (std::uint32_t k = 0; k < taps.count[x]; ++k, in += 4) {
                Lanes value;
                __builtin_memcpy(&value, in, sizeof value);
                sum += weights[k] * value;
            }
            for (int c = 0; c < 4; ++c)
                out[x * 4 + c] = to_byte(sum[c]);
        }
    }

}

RgbaImage resize_rgba(const RgbaImage& image, std::uint32_t width, std::uint32_t height, ResizeFilter filter)
{
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (image.width == width && image.height == height)
        return image;
    if (image.width == 0 || image.height == 0
        || image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return RgbaImage::blank(width, height);
    const std::uint32_t sw = image.width;
    const std::uint32_t sh = image.height;
    const bool vertical = sh != height;
    const bool horizontal = sw != width;
    const Taps rows = vertical ? make_taps(sh, height, filter) : Taps {};
    const Taps columns = horizontal ? make_taps(sw, width, filter) : Taps {};
    const std::size_t row_bytes = std::size_t(sw) * 4;

    // Each band of output rows runs both passes row by row through one
    // row of floats of its own, so no full-size intermediate is kept.
    RgbaImage result { width, height, fresh_pixels(std::size_t(width) * height * 4) };
    const std::size_t row_cost = (vertical ? row_bytes * rows.stride : row_bytes)
        + (horizontal ? std::size_t(width) * columns.stride * 4 : 0);
    for_each_row_band(height, row_cost, [&](std::uint32_t first, std::uint32_t end) {
        std::vector<float> middle(row_bytes);
        for (std::uint32_t y = first; y < end; ++y) {
            if (vertical) {
                vertical_row(image.pixels.data(), row_bytes, rows, y, middle.data());
            } else {
                const std::uint8_t* in = &image.pixels[std::size_t(y) * row_bytes];
                for (std::size_t i = 0; i < row_bytes; ++i)
                    middle[i] = float(in[i]);
            }
            std::uint8_t* out = &result.pixels[std::size_t(y) * width * 4];
            if (horizontal) {
                horizontal_row(middle.data(), columns, width, out);
            } else {
                for (std::size_t i = 0; i < row_bytes; ++i)
                    out[i] = to_byte(middle[i]);
            }
        }
    });
    return result;
}

}
