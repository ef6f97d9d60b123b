#include "scroll/frame_signatures.h"

#include "scroll/strips.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane::scroll {

namespace {

    constexpr double infinity = std::numeric_limits<double>::infinity();
    // A match must score below this; so must the frame standing still.
    constexpr double match_score_limit = 45.0;
    // A repeating match fits this closely: a loose best match (a frame
    // caught mid-repaint) has loose neighbours too, which repeat nothing.
    constexpr double repeat_fit = 4.0;
    // Fewer sampled rows than this decide nothing.
    constexpr std::size_t fewest_samples = 12;

    // The hint as the log shows it: cut toward zero, saturating, NaN as 0.
    std::int64_t hint_for_log(double hint)
    {
        if (std::isnan(hint))
            return 0;
        if (hint >= 9.2e18)
            return std::numeric_limits<std::int64_t>::max();
        if (hint <= -9.2e18)
            return std::numeric_limits<std::int64_t>::min();
        return std::int64_t(hint);
    }

    struct Candidate {
        std::uint32_t shift;
        double score;
    };

    // The shift among the near-best candidates: closest to the hint, else
    // the lowest score; the smaller shift on a tie either way. Repeating
    // when a near-best candidate lies `repeat_gap` or more from it.
    ShiftMatch pick(const std::vector<Candidate>& candidates, std::optional<double> hint)
    {
        double lowest = infinity;
        for (const auto& c : candidates)
            lowest = std::min(lowest, c.score);
        double tolerance = lowest + 0.15 * lowest + 1.0;
        const Candidate* chosen = nullptr;
        for (const auto& c : candidates) {
            if (c.score > tolerance)
                continue;
            if (!chosen) {
                chosen = &c;
                continue;
            }
            bool better = hint ? std::abs(double(c.shift) - *hint) < std::abs(double(chosen->shift) - *hint)
                               : c.score < chosen->score;
            if (better)
                chosen = &c;
        }
        bool repeating = lowest < repeat_fit
            && std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) {
                   return c.score <= tolerance
                       && std::abs(double(c.shift) - double(chosen->shift)) >= repeat_gap;
               });
        return { chosen->shift, repeating };
    }

}

ColumnSpan column_span(const RgbaImage& frame, std::uint32_t x0, std::uint32_t w)
{
    if (frame.width == 0)
        return {};
    std::uint32_t start = std::min(x0, frame.width - 1);
    auto end = std::uint32_t(std::min<std::uint64_t>(frame.width, std::uint64_t(x0) + w));
    return { start, std::max(start, end) };
}

Signature row_signature(const RgbaImage& frame, std::uint32_t x0, std::uint32_t w)
{
    Signature signature(frame.height, 0.0);
    auto span = column_span(frame, x0, w);
    if (span.end <= span.start)
        return signature;
    std::uint32_t step = std::max<std::uint32_t>((span.end - span.start) / 96, 1);
    std::uint32_t samples = (span.end - span.start + step - 1) / step;
    const std::uint8_t* pixels = frame.pixels.data();
    for (std::uint32_t y = 0; y < frame.height; ++y) {
        const std::uint8_t* row = pixels + std::size_t(y) * frame.width * 4;
        std::uint64_t sum = 0;
        for (std::uint32_t x = span.start; x < span.end; x += step) {
            const std::uint8_t* p = row + std::size_t(x) * 4;
            sum += std::uint32_t(p[0]) + 2u * p[1] + p[2];
        }
        signature[y] = double(sum) / samples;
    }
    return signature;
}

std::optional<std::uint32_t> row_delta(const Signature& prev, const Signature& next, std::uint32_t top,
    std::uint32_t bottom, std::optional<double> hint, const RowMask& mask, const ScrollLog& log)
{
    return shift_match(prev, next, top, bottom, hint, mask, log).shift;
}

ShiftMatch shift_match(const Signature& prev, const Signature& next, std::uint32_t top, std::uint32_t bottom,
    std::optional<double> hint, const RowMask& mask, const ScrollLog& log)
{
    if (prev.size() != next.size()) {
        log.to_log(fmt::format("[scroll] delta EARLY-None: sig len mismatch prev={} next={}", prev.size(), next.size()));
        return {};
    }
    std::size_t n = prev.size();
    std::size_t hi = bottom > n ? 0 : n - bottom;
    if (hi <= std::size_t(top) + 40) {
        log.to_log(fmt::format("[scroll] delta EARLY-None: thin band top={} bot={} h={}", top, hi, n));
        return {};
    }
    std::size_t span = hi - top;

    double still = infinity;
    {
        std::size_t step = std::max<std::size_t>(span / 256, 1);
        double sum = 0;
        std::size_t used = 0;
        for (std::size_t r = top; r < hi; r += step) {
            if (masked(mask, r))
                continue;
            sum += std::abs(prev[r] - next[r]);
            ++used;
        }
        if (used >= fewest_samples)
            still = sum / double(used);
    }

    double best = infinity;
    std::vector<Candidate> candidates;
    for (std::size_t j = 1; j + 8 <= span && span - j >= 20; ++j) {
        std::size_t step = std::max<std::size_t>((span - j) / 256, 1);
        double sum = 0;
        std::size_t used = 0;
        for (std::size_t a = top + j, b = top; a < hi; a += step, b += step) {
            if (masked(mask, a) || masked(mask, b))
                continue;
            sum += std::abs(prev[a] - next[b]);
            ++used;
        }
        if (used < fewest_samples)
            break;
        double score = sum / double(used);
        best = std::min(best, score);
        if (score < match_score_limit)
            candidates.push_back({ std::uint32_t(j), score });
    }

    ShiftMatch result;
    if (still < match_score_limit && still <= best)
        result.shift = 0;
    else if (!candidates.empty())
        result = pick(candidates, hint);

    log.to_log(fmt::format("[scroll] delta norm0={:.1f} best={:.1f} cands={} exp={} -> {}{}", still, best,
        candidates.size(), hint ? shown_option(std::optional<std::int64_t>(hint_for_log(*hint))) : std::string("None"),
        shown_option(result.shift), result.repeating ? " (repeating)" : ""));
    return result;
}

std::uint32_t changed_rows(const Signature& a, const Signature& b, const RowMask& mask)
{
    std::uint32_t changed = 0;
    std::size_t n = std::min(a.size(), b.size());
    for (std::size_t r = 0; r < n; ++r)
        if (!masked(mask, r) && std::abs(a[r] - b[r]) >= changed_row_threshold)
            ++changed;
    return changed;
}

RowMask animation_mask(const Signature& a, const Signature& b)
{
    RowMask mask(std::min(a.size(), b.size()), 0);
    for (std::size_t r = 0; r < mask.size(); ++r)
        mask[r] = std::abs(a[r] - b[r]) >= 1.0 ? 1 : 0;
    return mask;
}

std::uint32_t masked_count(const RowMask& mask)
{
    return std::uint32_t(std::count_if(mask.begin(), mask.end(), [](std::uint8_t m) { return m != 0; }));
}

namespace {

    // The band of still rows from one end, `row(i)` giving the i-th row from
    // that end.
    template<class RowAt> std::uint32_t still_band(const Signature& a, const Signature& b, const RowMask& mask, RowAt row)
    {
        std::size_t n = std::min(a.size(), b.size());
        std::size_t limit = a.size() * 45 / 100;
        std::size_t count = 0;
        while (count < limit && count < n) {
            std::size_t r = row(count);
            if (!masked(mask, r) && std::abs(a[r] - b[r]) >= changed_row_threshold)
                break;
            ++count;
        }
        double low = infinity, high = -infinity;
        for (std::size_t i = 0; i < count; ++i)
            if (std::size_t r = row(i); !masked(mask, r)) {
                low = std::min(low, a[r]);
                high = std::max(high, a[r]);
            }
        return count > 0 && high - low > 60.0 ? std::uint32_t(count) : 0;
    }

}

std::uint32_t fixed_footer_rows(const Signature& a, const Signature& b, const RowMask& mask)
{
    std::size_t n = std::min(a.size(), b.size());
    return still_band(a, b, mask, [n](std::size_t i) { return n - 1 - i; });
}

std::uint32_t fixed_header_rows(const Signature& a, const Signature& b, const RowMask& mask)
{
    return still_band(a, b, mask, [](std::size_t i) { return i; });
}

bool band_follows_shift(const Signature& prev, const Signature& next, std::uint32_t first, std::uint32_t count,
    std::uint32_t shift, const RowMask& mask)
{
    std::size_t n = std::min(prev.size(), next.size());
    std::size_t end = std::min<std::size_t>(n, std::size_t(first) + count);
    std::size_t compared = 0;
    for (std::size_t r = first; r < end; ++r) {
        if (masked(mask, r))
            continue;
        bool seen = false;
        if (r >= shift && !masked(mask, r - shift)) {
            if (std::abs(prev[r] - next[r - shift]) >= changed_row_threshold)
                return false;
            seen = true;
        }
        if (r + shift < n && !masked(mask, r + shift)) {
            if (std::abs(next[r] - prev[r + shift]) >= changed_row_threshold)
                return false;
            seen = true;
        }
        compared += seen ? 1 : 0;
    }
    return shift > 0 && compared >= 8;
}

Signature tail_signature(const std::vector<RgbaImage>& strips)
{
    constexpr std::uint32_t tail_rows = 120;
    std::vector<RgbaImage> crops;
    std::uint32_t budget = tail_rows;
    for (auto strip = strips.rbegin(); strip != strips.rend() && budget > 0; ++strip) {
        std::uint32_t take = std::min(budget, strip->height);
        if (take == 0)
            continue;
        crops.push_back(crop(*strip, 0, strip->height - take, strip->width, take));
        budget -= take;
    }
    std::reverse(crops.begin(), crops.end());
    return row_signature(stack_strips(crops));
}

}
