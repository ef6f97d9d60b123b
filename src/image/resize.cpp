#include "image/resize.h"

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

    std::uint8_t to_byte(float v)
    {
        v = std::round(v);
        return std::uint8_t(std::clamp(v, 0.0F, 255.0F));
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

    // Vertical pass: sw × height floats, four per pixel.
    std::vector<float> middle(std::size_t(sw) * height * 4);
    if (sh == height) {
        for (std::size_t i = 0; i < middle.size(); ++i)
            middle[i] = float(image.pixels[i]);
    } else {
        const Taps taps = make_taps(sh, height, filter);
        const std::size_t row_bytes = std::size_t(sw) * 4;
        for (std::uint32_t y = 0; y < height; ++y) {
            float* out = &middle[std::size_t(y) * row_bytes];
            const float* w = &taps.weights[std::size_t(y) * taps.stride];
            for (std::uint32_t k = 0; k < taps.count[y]; ++k) {
                const std::uint8_t* in = &image.pixels[std::size_t(taps.first[y] + k) * row_bytes];
                const float weight = w[k];
                for (std::size_t i = 0; i < row_bytes; ++i)
                    out[i] += weight * float(in[i]);
            }
        }
    }

    RgbaImage result = RgbaImage::blank(width, height);
    if (sw == width) {
        for (std::size_t i = 0; i < result.pixels.size(); ++i)
            result.pixels[i] = to_byte(middle[i]);
        return result;
    }
    const Taps taps = make_taps(sw, width, filter);
    for (std::uint32_t y = 0; y < height; ++y) {
        const float* row = &middle[std::size_t(y) * sw * 4];
        std::uint8_t* out = &result.pixels[std::size_t(y) * width * 4];
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* w = &taps.weights[std::size_t(x) * taps.stride];
            const float* in = row + std::size_t(taps.first[x]) * 4;
            float r = 0, g = 0, b = 0, a = 0;
            for (std::uint32_t k = 0; k < taps.count[x]; ++k, in += 4) {
                r += w[k] * in[0];
                g += w[k] * in[1];
                b += w[k] * in[2];
                a += w[k] * in[3];
            }
            out[x * 4 + 0] = to_byte(r);
            out[x * 4 + 1] = to_byte(g);
            out[x * 4 + 2] = to_byte(b);
            out[x * 4 + 3] = to_byte(a);
        }
    }
    return result;
}

}
