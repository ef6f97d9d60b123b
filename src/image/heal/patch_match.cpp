#include "image/heal/patch_match.h"

#include "image/heal/pyramid.h"
#include "image/row_bands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace orvane::image::heal {

namespace {

constexpr float largest = std::numeric_limits<float>::max();

// A negative coordinate wraps to one far above any width.
bool inside(const HealLevel& level, std::int32_t x, std::int32_t y)
{
    return static_cast<std::uint32_t>(x) < level.width && static_cast<std::uint32_t>(y) < level.height;
}

std::size_t index_of(const HealLevel& level, std::int32_t x, std::int32_t y)
{
    return std::size_t(y) * level.width + std::size_t(x);
}

bool usable_source(const HealLevel& work, const PatchSearchMaps& maps, std::uint32_t target, std::int32_t x, std::int32_t y)
{
    return inside(work, x, y) && maps.valid[index_of(work, x, y)] && work.label[index_of(work, x, y)] == work.label[target];
}

unsigned iterations_for(std::size_t level, std::size_t coarsest, std::size_t finest)
{
    if (level == coarsest)
        return 6;
    return level == finest ? 5 : 4;
}

// Where each target's match lies from the target, as a difference of pixel
// indices: the source pixel its match puts at a pixel p of its window is
// p plus this.
std::vector<std::ptrdiff_t> match_shifts(const HealLevel& work, const PatchField& field, const PatchSearchMaps& maps)
{
    std::vector<std::ptrdiff_t> shift(maps.targets.size());
    for (std::size_t k = 0; k < shift.size(); ++k) {
        const PatchMatch& m = field.matches[k];
        shift[k] = static_cast<std::ptrdiff_t>(index_of(work, m.sx, m.sy)) - static_cast<std::ptrdiff_t>(maps.targets[k]);
    }
    return shift;
}

// What a vote reads at every step, as plain pointers and sizes: kept in
// registers through the inner loops rather than loaded from their vectors
// again after each step.
struct VoteReads {
    const std::int32_t* target_slot;
    const std::ptrdiff_t* shift;
    const std::uint8_t* label;
    const float* pixels;
    std::int32_t width;
    std::int32_t height;
};

// Calls `vote(q, slot)` for each target (at `slot` in the target list) whose
// window covers the hole pixel p and the source pixel q its match puts there,
// when q has p's label, in the order of the targets (rows top to bottom, each
// left to right): the order in which a pass over the targets would deliver
// p's votes, so sums over them come out the same to the bit.
template<class Vote> void for_each_vote_at(const VoteReads reads, std::uint32_t p, Vote&& vote)
{
    auto px = static_cast<std::int32_t>(p % std::uint32_t(reads.width));
    auto py = static_cast<std::int32_t>(p / std::uint32_t(reads.width));
    std::int32_t x0 = std::max(px - patch_radius, 0), x1 = std::min(px + patch_radius, reads.width - 1);
    std::int32_t y0 = std::max(py - patch_radius, 0), y1 = std::min(py + patch_radius, reads.height - 1);
    const std::uint8_t label = reads.label[p];
    for (std::int32_t ty = y0; ty <= y1; ++ty) {
        const std::int32_t* row = reads.target_slot + std::size_t(ty) * std::size_t(reads.width);
        for (std::int32_t tx = x0; tx <= x1; ++tx) {
            std::int32_t slot = row[tx];
            if (slot < 0)
                continue;
            auto q = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p) + reads.shift[slot]);
            if (reads.label[q] == label)
                vote(q, std::size_t(slot));
        }
    }
}

// Runs `work(first, end)` over the hole pixels' slots in bands. A vote runs
// up to 20 times a heal, each a short step, so only a large hole (several
// thousand pixels) is worth the threads' start and join.
template<class Work> void for_each_hole_band(const PatchSearchMaps& maps, Work&& work)
{
    constexpr std::size_t votes_per_pixel = (2 * patch_radius + 1) * (2 * patch_radius + 1);
    for_each_row_band(static_cast<std::uint32_t>(maps.holes.size()), votes_per_pixel / 2,
        [&](std::uint32_t first, std::uint32_t end) { work(first, end); });
}

}

PatchSearchMaps build_search_maps(const HealLevel& work)
{
    PatchSearchMaps maps;
    std::int32_t w = static_cast<std::int32_t>(work.width), h = static_cast<std::int32_t>(work.height);
    std::size_t stride = std::size_t(w) + 1;
    std::vector<std::uint32_t> sums(stride * (std::size_t(h) + 1), 0);
    for (std::int32_t y = 0; y < h; ++y)
        for (std::int32_t x = 0; x < w; ++x)
            sums[(y + 1) * stride + x + 1] = work.hole[index_of(work, x, y)] + sums[y * stride + x + 1]
                + sums[(y + 1) * stride + x] - sums[y * stride + x];
    auto holes_in = [&](std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
        x0 = std::max(x0, 0), y0 = std::max(y0, 0), x1 = std::min(x1, w - 1), y1 = std::min(y1, h - 1);
        return sums[(y1 + 1) * stride + x1 + 1] - sums[y0 * stride + x1 + 1] - sums[(y1 + 1) * stride + x0]
            + sums[y0 * stride + x0];
    };
    maps.target.assign(work.size(), 0);
    maps.target_slot.assign(work.size(), -1);
    maps.valid.assign(work.size(), 0);
    maps.hole_slot.assign(work.size(), -1);
    for (std::size_t i = 0; i < work.size(); ++i)
        if (work.hole[i]) {
            maps.hole_slot[i] = static_cast<std::int32_t>(maps.holes.size());
            maps.holes.push_back(static_cast<std::uint32_t>(i));
        }
    // Marks first, lists after, so each list is allocated once.
    std::array<std::size_t, label_count> per_label {};
    std::size_t valid_count = 0;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::size_t i = index_of(work, x, y);
            if (holes_in(x - patch_radius, y - patch_radius, x + patch_radius, y + patch_radius) > 0) {
                maps.target[i] = 1;
                maps.target_slot[i] = static_cast<std::int32_t>(maps.targets.size());
                maps.targets.push_back(static_cast<std::uint32_t>(i));
            } else if (x >= patch_radius && y >= patch_radius && x <= w - 1 - patch_radius && y <= h - 1 - patch_radius) {
                maps.valid[i] = 1;
                ++valid_count;
                ++per_label[work.label[i] & (label_count - 1)];
            }
        }
    }
    maps.valid_list.reserve(valid_count);
    maps.by_label.resize(valid_count);
    std::array<std::uint32_t, label_count> next {};
    for (int l = 0; l < label_count; ++l) {
        maps.label_first[l + 1] = maps.label_first[l] + static_cast<std::uint32_t>(per_label[l]);
        next[l] = maps.label_first[l];
    }
    for (std::size_t i = 0; i < work.size(); ++i) {
        if (!maps.valid[i])
            continue;
        maps.valid_list.push_back(static_cast<std::uint32_t>(i));
        maps.by_label[next[work.label[i] & (label_count - 1)]++] = static_cast<std::uint32_t>(i);
    }
    maps.sources = source_bytes_of(work);
    return maps;
}

std::span<const std::uint32_t> sources_of_label(const PatchSearchMaps& maps, int label)
{
    return std::span(maps.by_label).subspan(maps.label_first[label], maps.label_first[label + 1] - maps.label_first[label]);
}

namespace {

// The body of `try_patch_candidate`, for the pass to inline.
inline void try_candidate(const DistanceProbe& probe, const HealLevel& work, PatchMatch& match, const PatchSearchMaps& maps,
    std::uint32_t target, const TargetWindow& window, std::int32_t cx, std::int32_t cy)
{
    if (!usable_source(work, maps, target, cx, cy))
        return;
    if (auto d = probe.below(window, cx, cy, match.distance))
        match = { cx, cy, *d };
}

}

void try_patch_candidate(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, std::uint32_t target,
    std::int32_t cx, std::int32_t cy)
{
    PatchMatch& match = field.matches[std::size_t(maps.target_slot[target])];
    auto x = static_cast<std::int32_t>(target % work.width), y = static_cast<std::int32_t>(target / work.width);
    try_candidate(DistanceProbe(fastest_distance_kernel(), work, maps.sources), work, match, maps, target,
        target_window(work, x, y), cx, cy);
}

void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward, FieldDistances distances)
{
    std::int32_t step = backward ? -1 : 1;
    // The same radii for every target: each range's bound is worked out once.
    std::array<SymmetricRange, 32> ranges;
    std::size_t range_count = 0;
    for (auto radius = static_cast<std::int32_t>(std::max(work.width, work.height)); radius > 0; radius /= 2)
        ranges[range_count++] = symmetric_range(radius);
    std::size_t count = maps.targets.size();
    // Chosen once a pass rather than once a candidate.
    const DistanceProbe probe(fastest_distance_kernel(), work, maps.sources);
    // A candidate at the current match would come out at the stored distance,
    // which only holds once refreshed, and is never strictly better.
    auto try_other = [&](PatchMatch& match, std::uint32_t t, const TargetWindow& window, std::int32_t cx, std::int32_t cy) {
        if (cx != match.sx || cy != match.sy)
            try_candidate(probe, work, match, maps, t, window, cx, cy);
    };
    // The image stays as it is through a pass and a visit changes only its
    // own target's match, so every match can be measured before the visits,
    // one after another without waiting on the search.
    if (distances == FieldDistances::stale)
        for (std::size_t k = 0; k < count; ++k) {
            std::uint32_t t = maps.targets[k];
            PatchMatch& match = field.matches[k];
            auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
            match.distance = probe.full(target_window(work, x, y), match.sx, match.sy);
        }
    // Filled anew for every target; declared once, as a pair starts zeroed.
    std::array<std::pair<std::int32_t, std::int32_t>, 32> offsets;
    for (std::size_t visit = 0; visit < count; ++visit) {
        std::size_t k = backward ? count - 1 - visit : visit;
        std::uint32_t t = maps.targets[k];
        auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
        PatchMatch& match = field.matches[k];
        const TargetWindow window = target_window(work, x, y);
        // The targets are listed in row order, so a target beside this one in
        // its row is the one before or after it in the list.
        if (inside(work, x - step, y) && maps.target[index_of(work, x - step, y)]) {
            const PatchMatch& n = field.matches[k - std::size_t(step)];
            try_other(match, t, window, n.sx + step, n.sy);
        }
        if (inside(work, x, y - step)) {
            std::int32_t slot = maps.target_slot[index_of(work, x, y - step)];
            if (slot >= 0) {
                const PatchMatch& n = field.matches[std::size_t(slot)];
                try_other(match, t, window, n.sx, n.sy + step);
            }
        }
        // The draws do not depend on what the search finds, so they are made
        // first, and the windows they point at are fetched side by side
        // rather than one slow memory read after another; a candidate taken
        // on the way moves the later ones, as the search says.
        const std::size_t drawn = range_count;
        generator.within_pairs(ranges.data(), drawn, offsets.data());
        for (std::size_t i = 0; i < drawn; ++i)
            prefetch_source(work, maps.sources, match.sx + offsets[i].first, match.sy + offsets[i].second);
        for (std::size_t i = 0; i < drawn; ++i)
            try_other(match, t, window, match.sx + offsets[i].first, match.sy + offsets[i].second);
    }
}

void vote_patches(HealLevel& work, const PatchField& field, const PatchSearchMaps& maps, bool final)
{
    // Every hole pixel gathers its own votes from the pixels as they were
    // before this vote, so the hole can be divided into bands freely; the
    // new colours are written back once all are known.
    std::size_t n = maps.holes.size();
    const std::vector<std::ptrdiff_t> shift = match_shifts(work, field, maps);
    const VoteReads reads { maps.target_slot.data(), shift.data(), work.label.data(), work.pixels.data(),
        static_cast<std::int32_t>(work.width), static_cast<std::int32_t>(work.height) };
    std::vector<float> colour(n * 4, 0.0f);
    std::vector<std::uint8_t> has(n, 0);
    if (final) {
        for_each_hole_band(maps, [&](std::uint32_t first, std::uint32_t end) {
            for (std::uint32_t slot = first; slot < end; ++slot) {
                float best = 0;
                for_each_vote_at(reads, maps.holes[slot], [&](std::size_t q, std::size_t k) {
                    const float distance = field.matches[k].distance;
                    if (has[slot] && !(distance < best))
                        return;
                    has[slot] = 1;
                    best = distance;
                    std::copy_n(&reads.pixels[q * 4], 4, &colour[std::size_t { slot } * 4]);
                });
            }
        });
    } else {
        float total = 0;
        for (const PatchMatch& m : field.matches)
            total += m.distance;
        float sigma2 = std::max(total / static_cast<float>(maps.targets.size()), 0.001f);
        // One weight per target, in list order.
        std::vector<float> omega(maps.targets.size());
        for (std::size_t k = 0; k < maps.targets.size(); ++k)
            omega[k] = std::max(std::exp(-field.matches[k].distance / sigma2), 0.000001f);
        const float* weights = omega.data();
        for_each_hole_band(maps, [&](std::uint32_t first, std::uint32_t end) {
            for (std::uint32_t slot = first; slot < end; ++slot) {
                float sum[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
                float weight = 0;
                for_each_vote_at(reads, maps.holes[slot], [&sum, &weight, weights, pixels = reads.pixels](std::size_t q, std::size_t k) {
                    for (int c = 0; c < 4; ++c)
                        sum[c] += weights[k] * pixels[q * 4 + c];
                    weight += weights[k];
                });
                if (weight > 0) {
                    has[slot] = 1;
                    for (int c = 0; c < 4; ++c)
                        colour[std::size_t { slot } * 4 + c] = sum[c] / weight;
                }
            }
        });
    }
    for (std::size_t slot = 0; slot < n; ++slot)
        if (has[slot])
            std::copy_n(&colour[slot * 4], 4, &work.pixels[std::size_t { maps.holes[slot] } * 4]);
}

FloatImage synthesize_patches(std::vector<HealLevel> pyramid, std::size_t finest)
{
    ChaChaRng generator = make_heal_generator();
    std::size_t coarsest = pyramid.size() - 1;
    HealLevel work = std::move(pyramid[coarsest]);
    fill_holes_by_label(work);
    diffuse_holes(work, 400);
    // The coarser level's field and where its targets sit in it.
    std::optional<PatchField> previous;
    std::vector<std::int32_t> previous_slot;
    auto step_down = [&](std::size_t n) {
        HealLevel next = std::move(pyramid[n - 1]);
        upsample_holes(work, next);
        work = std::move(next);
    };
    for (std::size_t n = coarsest + 1; n-- > finest;) {
        PatchSearchMaps maps = build_search_maps(work);
        if (maps.targets.empty() || maps.valid_list.empty()) {
            previous.reset();
        } else {
            PatchField field { work.width, work.height, std::vector<PatchMatch>(maps.targets.size(), { 0, 0, largest }) };
            const DistanceProbe probe(fastest_distance_kernel(), work, maps.sources);
            for (std::size_t k = 0; k < maps.targets.size(); ++k) {
                std::uint32_t t = maps.targets[k];
                auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
                PatchMatch& m = field.matches[k];
                bool seeded = false;
                if (previous) {
                    auto px = std::min<std::uint32_t>(std::uint32_t(x) / 2, previous->width - 1);
                    auto py = std::uint32_t(y) / 2;
                    // A coarse pixel that was no target has no match; the
                    // search's empty match would point at a border source,
                    // which is never usable.
                    std::int32_t up_slot = py < previous->height ? previous_slot[std::size_t(py) * previous->width + px] : -1;
                    if (up_slot >= 0) {
                        const PatchMatch& up = previous->matches[std::size_t(up_slot)];
                        std::int32_t cx = 2 * up.sx + x % 2, cy = 2 * up.sy + y % 2;
                        if (usable_source(work, maps, t, cx, cy)) {
                            m.sx = cx, m.sy = cy;
                            seeded = true;
                        }
                    }
                }
                if (!seeded) {
                    std::span<const std::uint32_t> own = sources_of_label(maps, work.label[t] & (label_count - 1));
                    std::span<const std::uint32_t> pool = own.empty() ? std::span(maps.valid_list) : own;
                    std::uint32_t pick = pool[generator.below_u64(pool.size())];
                    m.sx = static_cast<std::int32_t>(pick % work.width), m.sy = static_cast<std::int32_t>(pick / work.width);
                }
                m.distance = probe.full(target_window(work, x, y), m.sx, m.sy);
            }
            unsigned iterations = iterations_for(n, coarsest, finest);
            for (unsigned i = 0; i < iterations; ++i) {
                patchmatch_pass(work, field, maps, generator, false, FieldDistances::stale);
                // Nothing changed the image since the forward pass measured every match.
                patchmatch_pass(work, field, maps, generator, true, FieldDistances::current);
                vote_patches(work, field, maps, n == finest && i + 1 == iterations);
            }
            previous = std::move(field);
            previous_slot = std::move(maps.target_slot);
        }
        if (n > finest)
            step_down(n);
    }
    for (std::size_t n = finest; n > 0; --n)
        step_down(n);
    return { work.width, work.height, std::move(work.pixels) };
}

}
