#include "image/resize.h"

#include "base/pixel_memory.h"
#include "image/row_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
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

    // round() half away from zero, then clamped to the sample's range, in a
    // form the compiler vectorises: below 0 every value rounds to 0 or less,
    // above the top to the top or more, and in between v − trunc(v) is exact.
    template <typename Sample>
    inline Sample round_clamped(float v)
    {
        constexpr float top = float(std::numeric_limits<Sample>::max());
        if (!(v > 0.0F))
            return 0;
        if (v >= top)
            return Sample(top);
        const auto whole = std::int32_t(v);
        return Sample(whole + (v - float(whole) >= 0.5F ? 1 : 0));
    }

    // Samples are read and written through memcpy: the rasters are byte
    // vectors, and the copies compile to plain loads and stores.
    template <typename Sample>
    inline float load(const std::uint8_t* at)
    {
        Sample value;
        __builtin_memcpy(&value, at, sizeof value);
        return float(value);
    }

    template <typename Sample>
    inline void store(float v, std::uint8_t* at)
    {
        if constexpr (std::is_same_v<Sample, float>) {
            __builtin_memcpy(at, &v, sizeof v);
        } else {
            const Sample value = round_clamped<Sample>(v);
            __builtin_memcpy(at, &value, sizeof value);
        }
    }

    using Lanes = float __attribute__((vector_size(16)));

    // The values of one row are filtered in chunks that stay in the first
    // level cache while every tap adds into them.
    constexpr std::size_t chunk = 512;

    // One output row of the vertical pass: for each value, the taps added in
    // their order to 0, as floats, exactly as a plain loop over taps would.
    template <typename Sample>
    void vertical_row(const std::uint8_t* __restrict source, std::size_t row_values, const Taps& taps, std::uint32_t y,
        float* __restrict out)
    {
        const float* weights = &taps.weights[std::size_t(y) * taps.stride];
        const std::uint32_t first = taps.first[y];
        const std::uint32_t count = taps.count[y];
        const std::size_t row_bytes = row_values * sizeof(Sample);
        for (std::size_t start = 0; start < row_values; start += chunk) {
            const std::size_t n = std::min(chunk, row_values - start);
            float* __restrict acc = out + start;
            for (std::size_t i = 0; i < n; ++i)
                acc[i] = 0.0F;
            for (std::uint32_t k = 0; k < count; ++k) {
                const std::uint8_t* __restrict in = source + std::size_t(first + k) * row_bytes + start * sizeof(Sample);
                const float weight = weights[k];
                for (std::size_t i = 0; i < n; ++i)
                    acc[i] += weight * load<Sample>(in + i * sizeof(Sample));
            }
        }
    }

    // One output row of the horizontal pass; the channels of a pixel travel
    // together, each summing its taps in order from 0 (four channels as the
    // lanes of one vector, which adds exactly as the scalar loop does).
    template <typename Sample, std::size_t Channels>
    void horizontal_row(const float* __restrict row, const Taps& taps, std::uint32_t width, std::uint8_t* __restrict out)
    {
        for (std::uint32_t x = 0; x < width; ++x) {
            const float* weights = &taps.weights[std::size_t(x) * taps.stride];
            const float* in = row + std::size_t(taps.first[x]) * Channels;
            std::uint8_t* to = out + std::size_t(x) * Channels * sizeof(Sample);
            if constexpr (Channels == 4) {
                Lanes sum = { 0.0F, 0.0F, 0.0F, 0.0F };
                for (std::uint32_t k = 0; k < taps.count[x]; ++k, in += 4) {
                    Lanes value;
                    __builtin_memcpy(&value, in, sizeof value);
                    sum += weights[k] * value;
                }
                for (std::size_t c = 0; c < 4; ++c)
                    store<Sample>(sum[c], to + c * sizeof(Sample));
            } else {
                float sum[Channels] = {};
                for (std::uint32_t k = 0; k < taps.count[x]; ++k, in += Channels)
                    for (std::size_t c = 0; c < Channels; ++c)
                        sum[c] += weights[k] * in[c];
                for (std::size_t c = 0; c < Channels; ++c)
                    store<Sample>(sum[c], to + c * sizeof(Sample));
            }
        }
    }

    // Both passes over a packed raster of `Channels` samples a pixel, into
    // `result` (width × height, already sized).
    template <typename Sample, std::size_t Channels>
    void resize_samples(const std::uint8_t* source, std::uint32_t sw, std::uint32_t sh, std::uint8_t* result,
        std::uint32_t width, std::uint32_t height, ResizeFilter filter)
    {
        const bool vertical = sh != height;
        const bool horizontal = sw != width;
        const Taps rows = vertical ? make_taps(sh, height, filter) : Taps {};
        const Taps columns = horizontal ? make_taps(sw, width, filter) : Taps {};
        const std::size_t row_values = std::size_t(sw) * Channels;
        const std::size_t out_values = std::size_t(width) * Channels;

        // Each band of output rows runs both passes row by row through one
        // row of floats of its own, so no full-size intermediate is kept.
        const std::size_t row_cost = (vertical ? row_values * rows.stride : row_values)
            + (horizontal ? out_values * columns.stride : 0);
        for_each_row_band(height, row_cost, [&](std::uint32_t first, std::uint32_t end) {
            std::vector<float> middle(row_values);
            for (std::uint32_t y = first; y < end; ++y) {
                if (vertical) {
                    vertical_row<Sample>(source, row_values, rows, y, middle.data());
                } else {
                    const std::uint8_t* in = source + std::size_t(y) * row_values * sizeof(Sample);
                    for (std::size_t i = 0; i < row_values; ++i)
                        middle[i] = load<Sample>(in + i * sizeof(Sample));
                }
                std::uint8_t* out = result + std::size_t(y) * out_values * sizeof(Sample);
                if (horizontal) {
                    horizontal_row<Sample, Channels>(middle.data(), columns, width, out);
                } else {
                    for (std::size_t i = 0; i < row_values; ++i)
                        store<Sample>(middle[i], out + i * sizeof(Sample));
                }
            }
        });
    }

    template <typename Sample>
    void resize_by_channels(std::size_t channels, const std::uint8_t* source, std::uint32_t sw, std::uint32_t sh,
        std::uint8_t* result, std::uint32_t width, std::uint32_t height, ResizeFilter filter)
    {
        switch (channels) {
        case 1: return resize_samples<Sample, 1>(source, sw, sh, result, width, height, filter);
        case 2: return resize_samples<Sample, 2>(source, sw, sh, result, width, height, filter);
        case 3: return resize_samples<Sample, 3>(source, sw, sh, result, width, height, filter);
        default: return resize_samples<Sample, 4>(source, sw, sh, result, width, height, filter);
        }
    }

}

pixels::RgbaImage resize_rgba(
    const pixels::RgbaImage& image, std::uint32_t width, std::uint32_t height, ResizeFilter filter)
{
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (image.width == width && image.height == height)
        return image;
    if (image.width == 0 || image.height == 0
        || image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return pixels::RgbaImage::blank(width, height);
    pixels::RgbaImage result { width, height, base::fresh_pixels(std::size_t(width) * height * 4) };
    resize_samples<std::uint8_t, 4>(
        image.pixels.data(), image.width, image.height, result.pixels.data(), width, height, filter);
    return result;
}

decode::DecodedImage resize_image(
    const decode::DecodedImage& image, std::uint32_t width, std::uint32_t height, ResizeFilter filter)
{
    width = std::max<std::uint32_t>(width, 1);
    height = std::max<std::uint32_t>(height, 1);
    if (image.width == width && image.height == height)
        return image;
    const std::size_t channels = decode::channel_count(image.layout);
    const std::size_t bpp = decode::bytes_per_pixel(image.layout);
    if (image.width == 0 || image.height == 0 || channels == 0
        || image.bytes.size() < std::size_t(image.width) * image.height * bpp)
        return decode::from_rgba8(pixels::RgbaImage::blank(width, height));
    decode::DecodedImage result { width, height, image.layout,
        base::fresh_pixels(std::size_t(width) * height * bpp) };
    const std::size_t sample_bytes = bpp / channels;
    auto run = [&]<typename Sample>() {
        resize_by_channels<Sample>(
            channels, image.bytes.data(), image.width, image.height, result.bytes.data(), width, height, filter);
    };
    if (sample_bytes == 1)
        run.template operator()<std::uint8_t>();
    else if (sample_bytes == 2)
        run.template operator()<std::uint16_t>();
    else
        run.template operator()<float>();
    return result;
}

}
