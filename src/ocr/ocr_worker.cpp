#include "ocr/ocr_worker.h"

#include "image/face.h"
#include "ocr/text_cleanup.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvane::ocr {

namespace {

    constexpr float target_side = 3200.0f;
    constexpr float max_worker_factor = 4.0f;

    // The engine's page analysis finds lines best when they stand about this
    // many pixels from ascender to descender (a cap height of about 30):
    // much taller and it splits or loses them, much smaller and strokes merge.
    constexpr float best_line_height = 40.0f;
    constexpr double max_recognised_pixels = 12e6;
    constexpr std::uint32_t min_band_rows = 4;

    std::uint8_t luminance(const std::uint8_t* p) { return std::uint8_t((77u * p[0] + 150u * p[1] + 29u * p[2]) >> 8); }

    std::uint32_t saturate_u32(float value)
    {
        if (!(value > 0.0f))
            return 0;
        if (value >= 4294967295.0f)
            return 4294967295u;
        return std::uint32_t(value);
    }

    std::uint32_t round_side(float value) { return std::max<std::uint32_t>(saturate_u32(std::round(value)), 1); }

    std::array<float, 5> gaussian_kernel()
    {
        constexpr float sigma = 1.2f;
        std::array<float, 5> kernel {};
        float sum = 0;
        for (int i = -2; i <= 2; ++i) {
            kernel[std::size_t(i + 2)] = std::exp(-float(i * i) / (2 * sigma * sigma));
            sum += kernel[std::size_t(i + 2)];
        }
        for (auto& k : kernel)
            k /= sum;
        return kernel;
    }

    // One pass of the separable blur along rows (step 4) or columns (step
    // 4 * width); samples beyond the border repeat the edge one.
    std::vector<float> blur_pass(const std::vector<float>& in, std::uint32_t width, std::uint32_t height, bool vertical)
    {
        static const auto kernel = gaussian_kernel();
        std::vector<float> out(in.size());
        for (std::uint32_t y = 0; y < height; ++y)
            for (std::uint32_t x = 0; x < width; ++x)
                for (std::uint32_t ch = 0; ch < 4; ++ch) {
                    float sum = 0;
                    for (int t = -2; t <= 2; ++t) {
                        std::int64_t sx = x, sy = y;
                        (vertical ? sy : sx) += t;
                        sx = std::clamp<std::int64_t>(sx, 0, std::int64_t(width) - 1);
                        sy = std::clamp<std::int64_t>(sy, 0, std::int64_t(height) - 1);
                        sum += kernel[std::size_t(t + 2)] * in[(std::size_t(sy) * width + std::size_t(sx)) * 4 + ch];
                    }
                    out[(std::size_t(y) * width + x) * 4 + ch] = sum;
                }
        return out;
    }

}

void stretch_levels(pixels::RgbaImage& image)
{
    std::size_t count = std::size_t(image.width) * image.height;
    if (count == 0 || image.pixels.size() < count * 4)
        return;
    std::array<std::uint32_t, 256> histogram {};
    for (std::size_t i = 0; i < count; ++i) {
        const auto* p = &image.pixels[i * 4];
        ++histogram[luminance(p)];
    }
    std::uint32_t low_count = saturate_u32(float(count) * 0.01f);
    std::uint32_t high_count = saturate_u32(float(count) * 0.99f);
    int low = -1, high = -1;
    std::uint64_t cumulative = 0;
    for (int level = 0; level < 256; ++level) {
        cumulative += histogram[std::size_t(level)];
        if (low < 0 && cumulative >= low_count)
            low = level;
        if (high < 0 && cumulative >= high_count)
            high = level;
    }
    if (low < 0)
        low = 0;
    if (high < 0)
        high = 255;
    int range = high - low;
    if (range < 10 || range > 149)
        return;
    std::array<std::uint8_t, 256> table {};
    float gain = 255.0f / float(range);
    for (int v = 0; v < 256; ++v)
        table[std::size_t(v)] = std::uint8_t(std::clamp(std::round(float(v - low) * gain), 0.0f, 255.0f));
    for (std::size_t i = 0; i < count; ++i)
        for (std::size_t ch = 0; ch < 3; ++ch)
            image.pixels[i * 4 + ch] = table[image.pixels[i * 4 + ch]];
}

WorkerSize worker_size(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t longest = std::max<std::uint32_t>(std::max(width, height), 1);
    float factor = std::clamp(target_side / float(longest), 1.0f, 4.0f);
    if (factor <= 1.05f)
        return { width, height, false };
    return { round_side(float(width) * factor), round_side(float(height) * factor), true };
}

std::uint32_t text_line_height(const pixels::RgbaImage& image)
{
    const std::uint32_t width = image.width, height = image.height;
    const std::size_t count = std::size_t(width) * height;
    if (count == 0 || image.pixels.size() < count * 4)
        return 0;
    std::vector<std::uint8_t> levels(count);
    std::array<std::uint32_t, 256> histogram {};
    for (std::size_t i = 0; i < count; ++i)
        ++histogram[levels[i] = luminance(&image.pixels[i * 4])];
    const int background = int(std::max_element(histogram.begin(), histogram.end()) - histogram.begin());
    // The ink's distance from the background: the farthest one reached by a
    // thousandth of the pixels, so that a few stray ones do not set it.
    std::array<std::uint64_t, 256> by_distance {};
    for (int level = 0; level < 256; ++level)
        by_distance[std::size_t(std::abs(level - background))] += histogram[std::size_t(level)];
    const std::uint64_t enough = std::max<std::uint64_t>(1, count / 1000);
    int farthest = 0;
    std::uint64_t reached = 0;
    for (int distance = 255; distance > 0; --distance) {
        reached += by_distance[std::size_t(distance)];
        if (reached >= enough) {
            farthest = distance;
            break;
        }
    }
    if (farthest < 32)
        return 0;
    const int threshold = farthest / 2;
    auto inked = [&](std::size_t i) { return std::abs(int(levels[i]) - background) > threshold; };

    std::vector<std::uint32_t> column_ink(width);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
            column_ink[x] += inked(std::size_t(y) * width + x);
    std::vector<std::uint32_t> bands;
    std::uint32_t run = 0;
    for (std::uint32_t y = 0; y <= height; ++y) {
        bool ink = false;
        for (std::uint32_t x = 0; y < height && x < width && !ink; ++x)
            ink = inked(std::size_t(y) * width + x) && std::uint64_t(column_ink[x]) * 10 < std::uint64_t(height) * 9;
        if (ink) {
            ++run;
            continue;
        }
        if (run >= min_band_rows)
            bands.push_back(run);
        run = 0;
    }
    if (bands.empty())
        return 0;
    std::nth_element(bands.begin(), bands.begin() + std::ptrdiff_t(bands.size() / 2), bands.end());
    return bands[bands.size() / 2];
}

WorkerSize worker_size_for_text(
    std::uint32_t width, std::uint32_t height, std::uint32_t line_height, const OcrEngine& engine)
{
    if (line_height == 0 || width == 0 || height == 0)
        return worker_size(width, height);
    const double pixels = double(width) * double(height);
    double wanted = std::min(double(best_line_height) / double(line_height), std::sqrt(max_recognised_pixels / pixels));
    // The engine enlarges small images once more; the worker supplies the rest.
    auto sized = [&](double factor) {
        return WorkerSize { round_side(float(double(width) * factor)), round_side(float(double(height) * factor)), true };
    };
    double factor = std::clamp(wanted / 2.0, 1.0, double(max_worker_factor));
    auto size = sized(factor);
    double later = engine.enlargement_for(size.width, size.height);
    if (later < 2.0)
        factor = std::clamp(wanted / later, 1.0, double(max_worker_factor));
    if (factor <= 1.05)
        return { width, height, false };
    return sized(factor);
}

void unsharp_mask(pixels::RgbaImage& image)
{
    std::size_t samples = std::size_t(image.width) * image.height * 4;
    if (samples == 0 || image.pixels.size() < samples)
        return;
    std::vector<float> values(image.pixels.begin(), image.pixels.begin() + std::ptrdiff_t(samples));
    auto blurred = blur_pass(blur_pass(values, image.width, image.height, false), image.width, image.height, true);
    for (std::size_t i = 0; i < samples; ++i) {
        int o = image.pixels[i];
        int b = int(std::lround(blurred[i]));
        if (std::abs(o - b) > 2)
            image.pixels[i] = std::uint8_t(std::clamp(2 * o - b, 0, 255));
    }
}

std::expected<std::string, std::string> ocr_worker(
    const OcrEngine& engine, const platform::ImageCodec& codec, pixels::RgbaImage image)
{
    // Lines are measured after the stretch, which lifts faint text clear of
    // its background.
    stretch_levels(image);
    auto size = worker_size_for_text(image.width, image.height, text_line_height(image), engine);
    if (size.resample)
        image = image::resize_rgba(image, size.width, size.height, image::ResizeFilter::lanczos3);
    unsharp_mask(image);
    image.source_alpha = pixels::SourceAlpha::present;
    auto png = codec.encode_png(image);
    if (!png)
        return std::unexpected(png.error());
    auto text = engine.recognize_text(
        std::span(reinterpret_cast<const std::uint8_t*>(png->data()), png->size()), true);
    if (!text)
        return std::unexpected(text.error());
    return clean_ocr_lines(*text);
}

}
