#include "image/adjust/adjust_engine.h"

#include "base/pixel_memory.h"
#include "image/adjust/tone_curve.h"
#include "image/row_bands.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace orvane::image {

namespace {

    float luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

    std::uint8_t byte_of(float v) { return std::uint8_t(std::clamp(v, 0.0f, 255.0f)); }

    std::uint32_t clip_threshold(std::uint64_t n)
    {
        const float t = float(n) * 0.005f;
        if (!(t >= 0.0f))
            return 0;
        if (t >= 4294967296.0f)
            return std::numeric_limits<std::uint32_t>::max();
        return std::uint32_t(t);
    }

    // (low, high) of one histogram; high ≤ low (or n = 0) gives (0, 255).
    ClipPoints clip_points(const Histogram& histogram, std::uint64_t n)
    {
        const std::uint64_t t = clip_threshold(n);
        int low = 0;
        std::uint64_t count = 0;
        for (int i = 0; i < 256; ++i) {
            count += histogram[i];
            if (count > t) {
                low = i;
                break;
            }
        }
        int high = 255;
        count = 0;
        for (int j = 255; j >= 0; --j) {
            count += histogram[j];
            if (count > t) {
                high = j;
                break;
            }
        }
        if (n == 0 || high <= low)
            return { 0.0f, 255.0f };
        return { float(low), float(high) };
    }

    // Pixels [first, end) of whole rows, band by band.
    template<class Work> void for_each_pixel_band(const pixels::RgbaImage& image, Work&& work)
    {
        const std::size_t w = image.width;
        for_each_row_band(image.height, w, [&](std::uint32_t first, std::uint32_t end) {
            work(std::size_t(first) * w, std::size_t(end) * w);
        });
    }

    std::vector<float> luma_map(const pixels::RgbaImage& image)
    {
        const std::size_t n = std::size_t(image.width) * image.height;
        std::vector<float> map(n);
        for_each_pixel_band(image, [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                const std::uint8_t* px = &image.pixels[i * 4];
                map[i] = luma(float(px[0]), float(px[1]), float(px[2])) / 255.0f;
            }
        });
        return map;
    }

    void auto_contrast(pixels::RgbaImage& image)
    {
        const std::size_t n = std::size_t(image.width) * image.height;
        Histogram histogram {};
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t* px = &image.pixels[i * 4];
            const float y = luma(float(px[0]), float(px[1]), float(px[2]));
            histogram[std::min(255u, std::uint32_t(y))] += 1;
        }
        // A flat image (high ≤ low) clips to (0, 255): offset 0, scale 1.
        const ClipPoints points = clip_points(histogram, n);
        const float offset = points.low;
        const float scale = 255.0f / (points.high - points.low);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint8_t& v = image.pixels[i * 4 + c];
                v = byte_of((float(v) - offset) * scale);
            }
    }

    void auto_level(pixels::RgbaImage& image, bool balance)
    {
        const std::size_t n = std::size_t(image.width) * image.height;
        std::array<Histogram, 3> histograms {};
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                histograms[c][image.pixels[i * 4 + c]] += 1;
        const auto points = channel_clip_points(histograms, n);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint8_t& v = image.pixels[i * 4 + c];
                v = byte_of((float(v) - points[c].low) * (255.0f / (points[c].high - points[c].low)));
            }
        if (!balance)
            return;
        std::array<double, 3> sums {};
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c)
                sums[c] += image.pixels[i * 4 + c];
        std::array<double, 3> means {};
        for (std::size_t c = 0; c < 3; ++c)
            means[c] = sums[c] / double(std::max<std::size_t>(n, 1));
        const double grey = (means[1] + means[0] + means[2]) / 3.0;
        std::array<float, 3> gains {};
        for (std::size_t c = 0; c < 3; ++c)
            gains[c] = means[c] > 1.0 ? float(grey / means[c]) : 1.0f;
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                std::uint8_t& v = image.pixels[i * 4 + c];
                v = byte_of(float(v) * gains[c]);
            }
    }

    // Multiplies the colours of every pixel by gain(luma, blurred luma).
    template<class Gain> void luma_gain(pixels::RgbaImage& image, std::uint32_t radius, Gain&& gain)
    {
        const std::vector<float> map = luma_map(image);
        const std::vector<float> blurred = box_blur(map, image.width, image.height, radius);
        for_each_pixel_band(image, [&](std::size_t first, std::size_t end) {
            for (std::size_t i = first; i < end; ++i) {
                const float g = gain(map[i], blurred[i]);
                for (std::size_t c = 0; c < 3; ++c) {
                    std::uint8_t& v = image.pixels[i * 4 + c];
                    v = byte_of(float(v) * g);
                }
            }
        });
    }

    void hdr(pixels::RgbaImage& image, std::int32_t amount)
    {
        const float s = float(std::min(amount, 100)) / 100.0f;
        const float q = 1.0f / (0.9f * s + 1.0f);
        std::uint32_t r = std::min(image.width, image.height) / 24;
        if (r < 7)
            r = 6;
        luma_gain(image, r, [&](float l, float blurred) {
            const float base = std::max(l, 0.0001f);
            const float b = std::clamp(blurred, 0.0f, 1.0f);
            const float detail = base - b;
            const float p = std::pow(b, q);
            float next = p * (1.0f + s / 4.0f) / ((s / 4.0f) * p + 1.0f) + detail * (1.0f + s);
            next = std::clamp(next, 0.0f, 4.0f);
            return next / base;
        });
    }

    void clarity(pixels::RgbaImage& image, std::int32_t amount)
    {
        const float k = float(std::clamp(amount, -100, 100)) / 100.0f;
        std::uint32_t r = std::uint32_t(float(std::min(image.width, image.height)) * 0.015f);
        if (r < 5)
            r = 4;
        luma_gain(image, r, [&](float l, float blurred) {
            const float base = std::max(l, 0.0001f);
            const float next = std::clamp(base * (1.0f + k) - blurred * k, 0.0f, 2.0f);
            return next / base;
        });
    }

    void sharpen(pixels::RgbaImage& image, std::int32_t amount)
    {
        const float a = float(std::min(amount, 100)) / 100.0f * 1.5f;
        const std::vector<std::uint8_t> copy = base::copy_of_pixels(image.pixels);
        const std::size_t w = image.width;
        const std::size_t h = image.height;
        auto at = [&](std::size_t x, std::size_t y, std::size_t c) { return float(copy[(y * w + x) * 4 + c]); };
        for_each_row_band(image.height, w * 3, [&](std::uint32_t first, std::uint32_t end) {
            for (std::size_t y = first; y < end; ++y) {
                const std::size_t up = y == 0 ? 0 : y - 1;
                const std::size_t down = std::min(y + 1, h - 1);
                for (std::size_t x = 0; x < w; ++x) {
                    const std::size_t left = x == 0 ? 0 : x - 1;
                    const std::size_t right = std::min(x + 1, w - 1);
                    for (std::size_t c = 0; c < 3; ++c) {
                        const float around = at(x, up, c) + at(x, down, c) + at(left, y, c) + at(right, y, c);
                        image.pixels[(y * w + x) * 4 + c] = byte_of(at(x, y, c) * (1.0f + 4.0f * a) - a * around);
                    }
                }
            }
        });
    }

    // The values of the point pass, derived once per call.
    struct PointPass {
        float exposure = 1;
        float gamma = 1;
        float brightness = 0;
        float contrast = 1;
        bool levels = false;
        float level_slope = 1;
        float level_offset = 0;
        bool curve_on = false;
        ToneTable curve {};
        float temperature = 0;
        float tint = 0;
        bool hue = false;
        float hue_matrix[9] {};
        float balance[3] {};
        float saturation = 1;
        float vibrance = 0;
        bool dodge = false;
        float dodge_exponent = 1;
        bool burn = false;
        float burn_exponent = 1;
        float vivid = 0;
        bool invert = false;

        explicit PointPass(const AdjustParams& p)
        {
            exposure = std::pow(2.0f, float(p.exposure) / 100.0f * 1.5f);
            gamma = std::pow(2.0f, -float(p.gamma) / 100.0f);
            brightness = float(p.brightness) / 100.0f * 0.5f;
            contrast = 1.0f + float(p.contrast) / 100.0f;
            levels = p.blacks != 0 || p.whites != 0;
            if (levels) {
                const float b = float(p.blacks) / 100.0f * 0.25f;
                const float w = float(p.whites) / 100.0f * 0.25f;
                const float in_black = b < 0.0f ? -b : 0.0f;
                const float out_black = b > 0.0f ? b : 0.0f;
                const float in_white = w > 0.0f ? 1.0f - w : 1.0f;
                const float out_white = w < 0.0f ? 1.0f + w : 1.0f;
                level_slope = (out_white - out_black) / std::max(in_white - in_black, 0.0001f);
                level_offset = out_black - in_black * level_slope;
            }
            curve_on = p.shadows != 0 || p.highlights != 0;
            if (curve_on)
                curve = tone_curve(p);
            temperature = float(p.temperature) / 100.0f * 0.12f;
            tint = float(p.tint) / 100.0f * 0.12f;
            hue = p.hue != 0;
            if (hue) {
                const float theta = float(p.hue) / 100.0f * std::numbers::pi_v<float>;
                const float c = std::cos(theta);
                const float s = std::sin(theta);
                const float m[9] = {
                    0.213f + c * 0.787f - s * 0.213f,
                    0.715f - c * 0.715f - s * 0.715f,
                    0.072f - c * 0.072f + s * 0.928f,
                    0.213f - c * 0.213f + s * 0.143f,
                    0.715f + c * 0.285f + s * 0.140f,
                    0.072f - c * 0.072f - s * 0.283f,
                    0.213f - c * 0.213f - s * 0.787f,
                    0.715f - c * 0.715f + s * 0.715f,
                    0.072f + c * 0.928f + s * 0.072f,
                };
                std::copy(std::begin(m), std::end(m), hue_matrix);
            }
            balance[0] = float(p.balance_cr) / 100.0f * 0.15f;
            balance[1] = float(p.balance_mg) / 100.0f * 0.15f;
            balance[2] = float(p.balance_yb) / 100.0f * 0.15f;
            saturation = 1.0f + float(p.saturation) / 100.0f;
            vibrance = float(p.vibrance) / 100.0f;
            if (p.hdr_enabled)
                vibrance += float(std::clamp(p.hdr_vibrance, 0, 100)) / 100.0f * 0.5f;
            dodge = p.dodge >= 1;
            dodge_exponent = 1.0f + 2.0f * float(std::clamp(p.dodge, 0, 100)) / 100.0f;
            burn = p.burn >= 1;
            burn_exponent = 1.0f + 2.0f * float(std::clamp(p.burn, 0, 100)) / 100.0f;
            vivid = float(std::clamp(p.vivid, 0, 100)) / 100.0f;
            invert = p.invert;
        }

        bool active() const
        {
            return exposure != 1.0f || gamma != 1.0f || brightness != 0.0f || contrast != 1.0f || levels || curve_on
                || temperature != 0.0f || tint != 0.0f || hue || balance[0] != 0.0f || balance[1] != 0.0f
                || balance[2] != 0.0f || saturation != 1.0f || vibrance != 0.0f || dodge || burn || vivid != 0.0f
                || invert;
        }

        // Steps 1 to 6 depend on the channel's own byte alone, and so do the
        // others when no step mixes the channels: those are read from tables
        // built once, which give the very floats the steps would compute.
        bool mixes_channels() const { return hue || saturation != 1.0f || vibrance != 0.0f || vivid != 0.0f; }

        float early_steps(float x) const
        {
            x *= exposure;
            if (gamma != 1.0f)
                x = std::pow(std::min(x, 1.0f), gamma);
            if (brightness != 0.0f)
                x += brightness;
            if (contrast != 1.0f)
                x = (x - 0.5f) * contrast + 0.5f;
            if (levels)
                x = x * level_slope + level_offset;
            if (curve_on)
                x = tone_lookup(curve, x);
            return x;
        }

        float channel_shift(int c) const
        {
            return c == 0 ? temperature : c == 1 ? tint : -temperature;
        }

        float dodge_burn(float x) const
        {
            if (dodge)
                x = 1.0f - std::pow(1.0f - std::clamp(x, 0.0f, 1.0f), dodge_exponent);
            if (burn)
                x = std::pow(std::clamp(x, 0.0f, 1.0f), burn_exponent);
            return x;
        }

        static std::uint8_t write_back(float x) { return std::uint8_t(std::clamp(x, 0.0f, 1.0f) * 255.0f); }

        // The whole pass of one channel when no step mixes them.
        std::uint8_t separate(int c, float x) const
        {
            // The shifts apply in the steps' order: temperature or tint, then balance.
            if (channel_shift(c) != 0.0f)
                x += channel_shift(c);
            if (balance[c] != 0.0f)
                x += balance[c];
            x = dodge_burn(x);
            if (invert)
                x = 1.0f - x;
            return write_back(x);
        }

        void run(pixels::RgbaImage& image) const
        {
            std::uint8_t* pixels = image.pixels.data();
            std::array<float, 256> early {};
            for (int i = 0; i < 256; ++i)
                early[i] = early_steps(float(i) / 255.0f);
            if (!mixes_channels()) {
                std::array<std::array<std::uint8_t, 256>, 3> table {};
                for (int c = 0; c < 3; ++c)
                    for (int i = 0; i < 256; ++i)
                        table[c][i] = separate(c, early[i]);
                for_each_pixel_band(image, [&](std::size_t first, std::size_t end) {
                    for (std::size_t i = first; i < end; ++i) {
                        std::uint8_t* px = pixels + i * 4;
                        px[0] = table[0][px[0]];
                        px[1] = table[1][px[1]];
                        px[2] = table[2][px[2]];
                    }
                });
                return;
            }
            for_each_pixel_band(image, [&](std::size_t first, std::size_t end) {
                for (std::size_t i = first; i < end; ++i)
                    mixed(pixels + i * 4, early);
            });
        }

        void mixed(std::uint8_t* px, const std::array<float, 256>& early) const
        {
            float v[3] = { early[px[0]], early[px[1]], early[px[2]] };
            if (temperature != 0.0f) {
                v[0] += temperature;
                v[2] -= temperature;
            }
            if (tint != 0.0f)
                v[1] += tint;
            if (hue) {
                const float r = std::clamp(v[0], 0.0f, 1.0f);
                const float g = std::clamp(v[1], 0.0f, 1.0f);
                const float b = std::clamp(v[2], 0.0f, 1.0f);
                for (int row = 0; row < 3; ++row)
                    v[row] = hue_matrix[row * 3] * r + hue_matrix[row * 3 + 1] * g + hue_matrix[row * 3 + 2] * b;
            }
            for (int c = 0; c < 3; ++c)
                if (balance[c] != 0.0f)
                    v[c] += balance[c];
            const float l = luma(v[0], v[1], v[2]);
            if (saturation != 1.0f)
                for (float& x : v)
                    x = (x - l) * saturation + l;
            if (vibrance != 0.0f) {
                const float spread = std::clamp(
                    std::max({ v[0], v[1], v[2] }) - std::min({ v[0], v[1], v[2] }), 0.0f, 1.0f);
                const float f = (1.0f - spread) * vibrance + 1.0f;
                for (float& x : v)
                    x = (x - l) * f + l;
            }
            for (float& x : v)
                x = dodge_burn(x);
            if (vivid != 0.0f) {
                const float l2 = luma(v[0], v[1], v[2]);
                for (float& x : v)
                    x = ((x - l2) * (1.0f + 0.7f * vivid) + l2 - 0.5f) * (1.0f + 0.3f * vivid) + 0.5f;
            }
            if (invert)
                for (float& x : v)
                    x = 1.0f - x;
            for (int c = 0; c < 3; ++c)
                px[c] = write_back(v[c]);
        }
    };

}

std::vector<float> box_blur(const std::vector<float>& values, std::uint32_t w, std::uint32_t h, std::uint32_t r)
{
    const std::size_t n = std::size_t(w) * h;
    if (values.size() < n || n == 0)
        return {};
    const std::size_t stride = std::size_t(w) + 1;
    std::vector<double> integral(stride * (std::size_t(h) + 1), 0.0);
    for (std::size_t y = 0; y < h; ++y) {
        double row = 0.0;
        for (std::size_t x = 0; x < w; ++x) {
            row += double(values[y * w + x]);
            integral[(y + 1) * stride + x + 1] = integral[y * stride + x + 1] + row;
        }
    }
    std::vector<float> out(n);
    for_each_row_band(h, w, [&](std::uint32_t first, std::uint32_t end) {
        for (std::size_t y = first; y < end; ++y) {
            const std::size_t y0 = y >= r ? y - r : 0;
            const std::size_t y1 = std::min<std::size_t>(y + r, h - 1) + 1;
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t x0 = x >= r ? x - r : 0;
                const std::size_t x1 = std::min<std::size_t>(x + r, w - 1) + 1;
                const double sum = integral[y1 * stride + x1] - integral[y0 * stride + x1]
                    - integral[y1 * stride + x0] + integral[y0 * stride + x0];
                out[y * w + x] = float(sum / double((y1 - y0) * (x1 - x0)));
            }
        }
    });
    return out;
}

std::array<ClipPoints, 3> channel_clip_points(const std::array<Histogram, 3>& histograms, std::uint64_t n)
{
    return { clip_points(histograms[0], n), clip_points(histograms[1], n), clip_points(histograms[2], n) };
}

pixels::RgbaImage apply_adjustments(const decode::DecodedImage& image, const AdjustParams& params)
{
    return apply_adjustments(decode::to_rgba8(image), params);
}

pixels::RgbaImage apply_adjustments(const pixels::RgbaImage& image, const AdjustParams& params)
{
    return apply_adjustments(
        pixels::RgbaImage { image.width, image.height, base::copy_of_pixels(image.pixels) }, params);
}

pixels::RgbaImage apply_adjustments(pixels::RgbaImage&& moved, const AdjustParams& params)
{
    pixels::RgbaImage image = std::move(moved);
    if (params.is_identity() || image.pixels.size() < std::size_t(image.width) * image.height * 4)
        return image;
    if (params.auto_contrast)
        auto_contrast(image);
    if (params.auto_level || params.auto_color)
        auto_level(image, params.auto_color);
    if (params.hdr_enabled && params.hdr >= 1)
        hdr(image, params.hdr);
    const PointPass pass(params);
    if (pass.active())
        pass.run(image);
    if (params.clarity != 0)
        clarity(image, params.clarity);
    if (params.sharpen >= 1)
        sharpen(image, params.sharpen);
    return image;
}

}
