#pragma once

// Distances between 7 × 7 patches of one level: the sum of squared RGB
// differences, added pixel by pixel in row order as the search defines it,
// and the faster forms the search uses that give the same values to the bit.
// Pure functions of their inputs; any thread.

#include "image/heal/heal_level.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orvane::image::heal {

constexpr int patch_radius = 3;

// The level's pixels as four bytes each (R, G, B, 0), a quarter of the
// floats' memory, so that source windows far apart stay in the caches.
// Empty unless every known pixel holds whole values 0..255 (the finest
// level's known pixels are the input's bytes); sources are wholly known, so
// reading them here gives the very floats the level holds.
// When they are not, and the wide kernel runs, `words` holds the known
// pixels' values instead as the wide kernel's whole-number words (hole
// pixels 0), four a pixel, which turn most random candidates down in a few
// integer steps.
struct SourceBytes {
    std::vector<std::uint8_t> rgbx;
    std::vector<std::int16_t> words;
};

SourceBytes source_bytes_of(const HealLevel& level);

// Sum of squared RGB differences over the window at (x, y), clipped to the
// level, and the same offsets at (sx, sy); stops after a row once the sum
// exceeds `cut_off` and returns that partial sum.
float patch_distance(const HealLevel& work, std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy,
    float cut_off);

// `patch_distance` with the largest cut-off, the source read from `sources`
// when they are there.
float full_distance(const HealLevel& work, const SourceBytes& sources, std::int32_t x, std::int32_t y,
    std::int32_t sx, std::int32_t sy);

// How `distance_below` turns sources down: `portable` runs on every x86-64,
// `wide` needs AVX2 with FMA. Both give the same answers.
enum class DistanceKernel { portable, wide };

// Whether this processor runs `kernel`.
bool distance_kernel_runs(DistanceKernel kernel);

// `wide` where the processor runs it, else `portable`; found once a process.
DistanceKernel fastest_distance_kernel();

// `patch_distance` when it is strictly below `cut_off`, the same value to the
// bit; nothing otherwise. Most sources are turned down without the serial
// sum. The source window must lie wholly inside the level.
std::optional<float> distance_below(const HealLevel& work, const SourceBytes& sources, std::int32_t x,
    std::int32_t y, std::int32_t sx, std::int32_t sy, float cut_off);

// `distance_below` with the given kernel, which must run here.
std::optional<float> distance_below(DistanceKernel kernel, const HealLevel& work, const SourceBytes& sources,
    std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, float cut_off);

// The target side of the distances of one target to many sources, worked
// out once: its place, and where its window starts when the level does not
// clip it.
struct TargetWindow {
    std::int32_t x = 0;
    std::int32_t y = 0;
    const float* first = nullptr;  // null when clipped
    // The window's first whole-number word in a probe's copy (see
    // `DistanceProbe::window`); null when it has none.
    const std::int16_t* words = nullptr;
};

// Whether the window around (x, y) lies wholly inside the level.
inline bool window_inside(const HealLevel& level, std::int32_t x, std::int32_t y)
{
    auto w = static_cast<std::int32_t>(level.width), h = static_cast<std::int32_t>(level.height);
    return x >= patch_radius && y >= patch_radius && x < w - patch_radius && y < h - patch_radius;
}

// The first value of the window around (x, y), which lies inside the level.
inline const float* target_first(const HealLevel& work, std::int32_t x, std::int32_t y)
{
    return &work.pixels[(std::size_t(y - patch_radius) * work.width + std::size_t(x - patch_radius)) * 4];
}

// The level must stay where it is while the window is used. Inline, as
// the window of every visit of the search is made here.
inline TargetWindow target_window(const HealLevel& work, std::int32_t x, std::int32_t y)
{
    return { x, y, window_inside(work, x, y) ? target_first(work, x, y) : nullptr };
}

// What a kernel's walk over one target's random candidates reads and
// updates: see `DistanceProbe::try_offsets`.
struct OffsetSearch {
    const float* target;  // the target window's first value
    std::size_t stride;
    const std::byte* sources;
    std::int32_t width;
    std::int32_t height;
    const std::pair<std::int32_t, std::int32_t>* offsets;
    std::size_t count;
    const std::uint8_t* source_label;
    std::uint8_t label;
    const std::int16_t* words;  // the target's words, or null
    std::size_t words_stride;   // words per row
    const std::int16_t* source_words;  // the level's, for float sources; or null
    std::int32_t* sx;
    std::int32_t* sy;
    float* distance;
};

// The measuring of many targets against many sources of one level: the
// kernel and the copy the sources are read from are picked once, so that a
// candidate costs one call. Points into the level and the source bytes,
// which must outlive it unchanged in place.
class DistanceProbe {
public:
    // `kernel` must run here.
    DistanceProbe(DistanceKernel kernel, const HealLevel& work, const SourceBytes& sources);

    // The same for the targets in the box with corners (x0, y0) and (x1, y1),
    // inclusive: with the wide kernel and source bytes or words, it keeps the level's
    // values around them as whole-number words, which turn most random
    // candidates down in a few integer steps. The level must not change
    // while the probe is used, but through `pixels_changed`.
    DistanceProbe(DistanceKernel kernel, const HealLevel& work, const SourceBytes& sources, std::int32_t x0,
        std::int32_t y0, std::int32_t x1, std::int32_t y1);

    // The level's pixels at the row-major indices `pixels` have changed, and
    // no other: their words in the probe's copy are made again, so that the
    // probe serves the level as it now is.
    void pixels_changed(std::span<const std::uint32_t> pixels);

    // `target_window` of (x, y) with the words of the probe's copy.
    TargetWindow window(std::int32_t x, std::int32_t y) const
    {
        TargetWindow window = target_window(*m_work, x, y);
        // A window inside the level around a target of the box lies in the copy.
        const std::int32_t bx = x - patch_radius - m_words_left, by = y - patch_radius - m_words_top;
        constexpr std::int32_t side = 2 * patch_radius + 1;
        if (window.first && !m_words.empty() && bx >= 0 && by >= 0 && bx + side <= m_words_width
            && by + side <= m_words_height)
            window.words = &m_words[(std::size_t(by) * std::size_t(m_words_width) + std::size_t(bx)) * 4];
        return window;
    }

    // `distance_below` of the window `target` describes and the source
    // window at (sx, sy), which must lie wholly inside the level.
    std::optional<float> below(const TargetWindow& target, std::int32_t sx, std::int32_t sy, float cut_off) const
    {
        if (!target.first) [[unlikely]]
            return clipped_below(target, sx, sy, cut_off);
        // A plain float comes back in a register; an optional would go
        // through memory on every call, most of them turning the source down.
        const float distance = m_below(target.first, m_stride, m_sources + source_offset(sx, sy), cut_off);
        if (distance < cut_off)
            return distance;
        return std::nullopt;
    }

    // `full_distance` of the same.
    float full(const TargetWindow& target, std::int32_t sx, std::int32_t sy) const
    {
        if (!target.first) [[unlikely]]
            return clipped_full(target, sx, sy);
        return m_full(target.first, m_stride, m_sources + source_offset(sx, sy));
    }

    // The distance when strictly below `cut_off`, else infinity.
    using Below = float (*)(const float* target, std::size_t stride, const std::byte* source, float cut_off);
    using Full = float (*)(const float* target, std::size_t stride, const std::byte* source);
    using Offsets = void (*)(const OffsetSearch& search);

    // For each offset in turn, the candidate at the match (sx, sy) as it
    // then stands moved by the offset: one inside the level, other than the
    // match, whose entry in `source_label` (one a pixel) is `label`, is
    // measured against `distance` and, when strictly below it, becomes the
    // match. A candidate taken moves the later ones. One call for all the
    // candidates of a target, the kernel's distance inlined in the walk.
    void try_offsets(const TargetWindow& target, const std::pair<std::int32_t, std::int32_t>* offsets, std::size_t count,
        const std::uint8_t* source_label, std::uint8_t label, std::int32_t& sx, std::int32_t& sy, float& distance) const
    {
        // A window inside the level goes to the kernel's walk straight from
        // the visit; the others, a few along the level's edges, are walked
        // out of line.
        if (target.first && m_offsets) [[likely]] {
            m_offsets({ target.first, m_stride, m_sources, static_cast<std::int32_t>(m_width),
                static_cast<std::int32_t>(m_work->height), offsets, count, source_label, label, target.words,
                std::size_t(m_words_width) * 4, m_source_words, &sx, &sy, &distance });
            return;
        }
        try_offsets_slowly(target, offsets, count, source_label, label, sx, sy, distance);
    }

private:
    void try_offsets_slowly(const TargetWindow& target, const std::pair<std::int32_t, std::int32_t>* offsets,
        std::size_t count, const std::uint8_t* source_label, std::uint8_t label, std::int32_t& sx, std::int32_t& sy,
        float& distance) const;
    // Where the source window at (sx, sy) starts, in bytes from the first value.
    std::size_t source_offset(std::int32_t sx, std::int32_t sy) const
    {
        return (std::size_t(sy - patch_radius) * m_width + std::size_t(sx - patch_radius)) * 4 * m_value_size;
    }
    std::optional<float> clipped_below(const TargetWindow& target, std::int32_t sx, std::int32_t sy, float cut_off) const;
    float clipped_full(const TargetWindow& target, std::int32_t sx, std::int32_t sy) const;

    const HealLevel* m_work;
    Below m_below = nullptr;
    Full m_full = nullptr;
    Offsets m_offsets = nullptr;
    const std::byte* m_sources;
    std::size_t m_value_size;  // bytes per channel value: 1 from the bytes, 4 from the floats
    std::size_t m_width;
    std::size_t m_stride;  // channel values per row
    // The words of the box around the targets, four a pixel, and the box.
    std::vector<std::int16_t> m_words;
    std::int32_t m_words_left = 0;
    std::int32_t m_words_top = 0;
    std::int32_t m_words_width = 0;
    std::int32_t m_words_height = 0;
    const std::int16_t* m_source_words = nullptr;  // the float sources' words, when there are
};

// Asks the memory for the first rows of the source window at (sx, sy) ahead
// of its use, when the window lies inside the level. Inline: the search asks
// this for every random candidate.
inline void prefetch_source(const HealLevel& work, const SourceBytes& sources, std::int32_t sx, std::int32_t sy)
{
    auto w = static_cast<std::int32_t>(work.width), h = static_cast<std::int32_t>(work.height);
    if (sx < patch_radius || sy < patch_radius || sx >= w - patch_radius || sy >= h - patch_radius)
        return;
    constexpr std::size_t row_values = (2 * patch_radius + 1) * 4;
    const std::size_t stride = std::size_t { work.width } * 4;
    std::size_t first = (std::size_t(sy - patch_radius) * work.width + std::size_t(sx - patch_radius)) * 4;
    for (int row = 0; row < 2; ++row, first += stride) {
        if (sources.rgbx.empty()) {
            __builtin_prefetch(&work.pixels[first]);
            __builtin_prefetch(&work.pixels[first + row_values - 1]);
        } else {
            __builtin_prefetch(&sources.rgbx[first]);
            __builtin_prefetch(&sources.rgbx[first + row_values - 1]);
        }
    }
}

}
