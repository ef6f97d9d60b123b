#include "scroll/pixel_checks.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::scroll {

namespace {

    const std::uint8_t* pixel(const RgbaImage& frame, std::uint32_t x, std::uint32_t y)
    {
        return frame.pixels.data() + (std::size_t(y) * frame.width + x) * 4;
    }

    int weight(const std::uint8_t* p) { return int(p[0]) + 2 * int(p[1]) + int(p[2]); }

    int luma(const std::uint8_t* p) { return (299 * int(p[0]) + 587 * int(p[1]) + 114 * int(p[2])) / 1000; }

    int channel_distance(const std::uint8_t* a, const std::uint8_t* b)
    {
        return std::abs(int(a[0]) - int(b[0])) + std::abs(int(a[1]) - int(b[1])) + std::abs(int(a[2]) - int(b[2]));
    }

    struct Band {
        std::uint32_t start;
        std::uint32_t end;
        bool empty() const { return end <= start; }
    };

    Band band_from(const RgbaImage& frame, std::uint32_t x0, std::uint32_t w)
    {
        std::uint32_t start = std::min(x0, frame.width);
        auto end = std::uint32_t(std::min<std::uint64_t>(frame.width, std::uint64_t(x0) + w));
        return { start, end };
    }

    // Mean channel distance per sample of two rows over every second column.
    double row_distance(const RgbaImage& a, std::uint32_t ya, const RgbaImage& b, std::uint32_t yb, Band band)
    {
        std::uint64_t sum = 0;
        std::uint64_t columns = 0;
        for (std::uint32_t x = band.start; x < band.end; x += 2, ++columns)
            sum += std::uint64_t(channel_distance(pixel(a, x, ya), pixel(b, x, yb)));
        return columns == 0 ? 0.0 : double(sum) / double(3 * columns);
    }

    // The signatures of the overlap compared every t-th row: +∞ for an
    // overlap too short, or with fewer than 12 usable pairs.
    double signature_score(const Signature& sig_prev, const Signature& sig_next, std::uint32_t d, std::uint32_t top,
        std::uint32_t bottom, const RowMask& mask)
    {
        constexpr double infinity = std::numeric_limits<double>::infinity();
        std::size_t v = bottom > sig_prev.size() ? 0 : sig_prev.size() - bottom;
        if (v < top || v - top < d || v - top - d < 20)
            return infinity;
        std::size_t step = std::max<std::size_t>((v - top - d) / 256, 1);
        double sum = 0;
        std::size_t used = 0;
        for (std::size_t k = 0; std::size_t(top) + d + k * step < v; ++k) {
            std::size_t a = top + d + k * step;
            std::size_t b = top + k * step;
            if (masked(mask, a) || masked(mask, b) || b >= sig_next.size())
                continue;
            sum += std::abs(sig_prev[a] - sig_next[b]);
            ++used;
        }
        return used < 12 ? infinity : sum / double(used);
    }

}

std::optional<std::uint32_t> match_pixel_check(std::optional<std::uint32_t> shift, const RgbaImage& prev,
    const RgbaImage& next, const Signature& sig_prev, const Signature& sig_next, std::uint32_t x0, std::uint32_t w,
    std::uint32_t top, std::uint32_t bottom, const RowMask& mask, const ScrollLog& log)
{
    if (!shift || *shift == 0)
        return shift;
    std::uint32_t d = *shift;
    if (prev.width != next.width || prev.height != next.height || prev.width == 0)
        return shift;
    std::uint64_t end = bottom > prev.height ? 0 : prev.height - bottom;
    if (std::uint64_t(top) + d + 20 > end)
        return shift;

    std::uint32_t first = std::min(x0, prev.width - 1);
    auto last = std::uint32_t(std::min<std::uint64_t>(prev.width, std::uint64_t(x0) + w));
    if (last <= first)
        return shift;
    std::uint32_t column_step = std::max<std::uint32_t>((last - first) / 480, 1);
    std::uint64_t row_step = std::max<std::uint64_t>((end - top - d) / 240, 1);
    double sum = 0;
    std::uint64_t samples = 0;
    for (std::uint64_t r = top; r + d < end; r += row_step) {
        if (masked(mask, r) || masked(mask, r + d))
            continue;
        for (std::uint32_t x = first; x < last; x += column_step) {
            sum += std::abs(weight(pixel(prev, x, std::uint32_t(r + d))) / 4.0 - weight(pixel(next, x, std::uint32_t(r))) / 4.0);
            ++samples;
        }
    }
    if (samples < 200)
        return shift;
    double mad = sum / double(samples);
    double sig = signature_score(sig_prev, sig_next, d, top, bottom, mask);
    if (mad > 9.0 || (mad > 4.0 && sig > 16.0)) {
        log.to_log(fmt::format(
            "[scroll] match d={} REJECTED by pixel check: mad={:.1f} sig={:.1f} top={} (L610)", d, mad, sig, top));
        return std::nullopt;
    }
    return shift;
}

std::uint32_t still_bottom_rows(const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t w,
    std::uint32_t lo, std::uint32_t cand, const RowMask& mask)
{
    if (lo >= cand || a.width != b.width || a.height != b.height)
        return std::min(lo, cand);
    Band band = band_from(a, x0, w);
    if (band.empty())
        return lo;
    std::uint32_t height = a.height;
    std::uint32_t limit = std::min(height, cand);
    std::uint32_t n = lo;
    while (n < limit
        && (masked(mask, height - 1 - n) || row_distance(a, height - 1 - n, b, height - 1 - n, band) < 6.0))
        ++n;
    return n;
}

std::uint32_t fixed_bottom_px_check(const RgbaImage& a, const RgbaImage& b, std::uint32_t x0, std::uint32_t w,
    std::uint32_t lo, std::uint32_t cand, const ScrollLog& log)
{
    if (lo >= cand || a.width != b.width || a.height != b.height)
        return std::min(lo, cand);
    Band band = band_from(a, x0, w);
    if (band.empty())
        return lo;
    std::uint32_t height = a.height;
    std::uint32_t n = still_bottom_rows(a, b, x0, w, lo, cand);
    std::uint32_t result = n;
    if (n > lo) {
        std::uint32_t varied = 0;
        for (std::uint32_t j = height - n + 1; j < height - lo; ++j)
            if (row_distance(b, j, b, j - 1, band) >= 6.0)
                ++varied;
        if (varied <= 3) {
            log.to_log(fmt::format(
                "[scroll] fixed-bottom px-check: candidate {} -> {} (grown rows are uniform, varied={})", cand, lo, varied));
            return lo;
        }
    }
    if (result < cand)
        log.to_log(fmt::format("[scroll] fixed-bottom px-check: candidate {} -> {} (rows differ in pixels)", cand, result));
    return result;
}

bool band_is_blank(const RgbaImage& frame, std::uint32_t x0, std::uint32_t w, std::uint32_t top, std::uint32_t bottom)
{
    std::uint32_t end = bottom > frame.height ? 0 : frame.height - bottom;
    std::uint32_t first = std::min(top, frame.height);
    Band band = band_from(frame, x0, w);
    if (std::uint64_t(end) <= std::uint64_t(first) + 40 || band.empty())
        return false;
    std::optional<int> reference;
    for (std::uint32_t y = first; y < end; y += 2) {
        int low = 255, high = 0;
        std::int64_t sum = 0;
        int count = 0;
        for (std::uint32_t x = band.start; x < band.end; x += 3, ++count) {
            int l = luma(pixel(frame, x, y));
            low = std::min(low, l);
            high = std::max(high, l);
            sum += l;
        }
        int mean = int(sum / count);
        if (!reference)
            reference = mean;
        if (high - low > 10 || std::abs(mean - *reference) > 6)
            return false;
    }
    return true;
}

std::uint32_t first_content_row(
    const RgbaImage& frame, std::uint32_t x0, std::uint32_t w, std::uint32_t start, std::uint32_t bottom)
{
    std::uint32_t end = bottom > frame.height ? 0 : frame.height - bottom;
    Band band = band_from(frame, x0, w);
    if (start >= end || band.empty())
        return end;
    int reference = luma(pixel(frame, std::min(x0, frame.width - 1), std::min(start, frame.height - 1)));
    for (std::uint32_t y = start; y < end; ++y)
        for (std::uint32_t x = band.start; x < band.end; x += 3)
            if (std::abs(luma(pixel(frame, x, y)) - reference) > 10)
                return y;
    return end;
}

bool column_has_content(const RgbaImage& frame, std::uint32_t x, std::uint32_t row_step)
{
    if (frame.height == 0 || x >= frame.width)
        return false;
    int low = 1020, high = 0;
    for (std::uint32_t y = 0; y < frame.height; y += std::max(row_step, 1u)) {
        int v = weight(pixel(frame, x, y));
        low = std::min(low, v);
        high = std::max(high, v);
    }
    return high - low > 60;
}

double column_difference(const RgbaImage& a, const RgbaImage& b, std::uint32_t x, std::uint32_t row_step)
{
    if (a.height == 0 || x >= a.width || a.width != b.width || a.height != b.height)
        return 0.0;
    double sum = 0;
    std::uint32_t rows = 0;
    for (std::uint32_t y = 0; y < a.height; y += std::max(row_step, 1u), ++rows)
        sum += std::abs(weight(pixel(a, x, y)) - weight(pixel(b, x, y)));
    return sum / rows;
}

}
