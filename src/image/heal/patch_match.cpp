#include "image/heal/patch_match.h"

#include "image/heal/pyramid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace orvane::image::heal {

namespace {

constexpr float largest = std::numeric_limits<float>::max();

bool inside(const HealLevel& level, std::int32_t x, std::int32_t y)
{
    return x >= 0 && y >= 0 && x < static_cast<std::int32_t>(level.width) && y < static_cast<std::int32_t>(level.height);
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

// Calls `vote(p, q, match)` for every hole pixel p covered by a target's
// window and the source pixel q its match puts there, when q has p's label.
template<class Vote>
void for_each_vote(const HealLevel& work, const PatchField& field, const PatchSearchMaps& maps, Vote&& vote)
{
    for (std::uint32_t t : maps.targets) {
        auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
        const PatchMatch& m = field.matches[t];
        for (std::int32_t dy = -patch_radius; dy <= patch_radius; ++dy) {
            for (std::int32_t dx = -patch_radius; dx <= patch_radius; ++dx) {
                if (!inside(work, x + dx, y + dy))
                    continue;
                std::size_t p = index_of(work, x + dx, y + dy);
                std::size_t q = index_of(work, m.sx + dx, m.sy + dy);
                if (work.hole[p] && work.label[q] == work.label[p])
                    vote(p, q, m);
            }
        }
    }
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
    maps.valid.assign(work.size(), 0);
    maps.by_label.resize(label_count);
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
                maps.targets.push_back(static_cast<std::uint32_t>(i));
            } else if (x >= patch_radius && y >= patch_radius && x <= w - 1 - patch_radius && y <= h - 1 - patch_radius) {
                maps.valid[i] = 1;
                ++valid_count;
                ++per_label[work.label[i] & (label_count - 1)];
            }
        }
    }
    maps.valid_list.reserve(valid_count);
    for (int l = 0; l < label_count; ++l)
        maps.by_label[l].reserve(per_label[l]);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            std::size_t i = index_of(work, x, y);
            if (!maps.valid[i])
                continue;
            maps.valid_list.emplace_back(x, y);
            maps.by_label[work.label[i] & (label_count - 1)].emplace_back(x, y);
        }
    }
    return maps;
}

float patch_distance(const HealLevel& work, std::int32_t x, std::int32_t y, std::int32_t sx, std::int32_t sy, float cut_off)
{
    auto w = static_cast<std::int32_t>(work.width), h = static_cast<std::int32_t>(work.height);
    std::int32_t dx0 = std::max(-patch_radius, -x), dx1 = std::min(patch_radius, w - 1 - x);
    std::int32_t dy0 = std::max(-patch_radius, -y), dy1 = std::min(patch_radius, h - 1 - y);
    float sum = 0;
    for (std::int32_t dy = dy0; dy <= dy1; ++dy) {
        const float* t = &work.pixels[index_of(work, x + dx0, y + dy) * 4];
        const float* s = &work.pixels[index_of(work, sx + dx0, sy + dy) * 4];
        for (std::int32_t dx = dx0; dx <= dx1; ++dx, t += 4, s += 4) {
            float dr = t[0] - s[0], dg = t[1] - s[1], db = t[2] - s[2];
            sum += dr * dr + dg * dg + db * db;
        }
        if (sum > cut_off)
            break;
    }
    return sum;
}

void try_patch_candidate(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, std::uint32_t target,
    std::int32_t cx, std::int32_t cy)
{
    if (!usable_source(work, maps, target, cx, cy))
        return;
    PatchMatch& match = field.matches[target];
    auto x = static_cast<std::int32_t>(target % work.width), y = static_cast<std::int32_t>(target / work.width);
    float d = patch_distance(work, x, y, cx, cy, match.distance);
    if (d < match.distance)
        match = { cx, cy, d };
}

void patchmatch_pass(const HealLevel& work, PatchField& field, const PatchSearchMaps& maps, ChaChaRng& generator,
    bool backward)
{
    std::int32_t step = backward ? -1 : 1;
    auto radius_start = static_cast<std::int32_t>(std::max(work.width, work.height));
    std::size_t count = maps.targets.size();
    for (std::size_t k = 0; k < count; ++k) {
        std::uint32_t t = maps.targets[backward ? count - 1 - k : k];
        auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
        PatchMatch& match = field.matches[t];
        match.distance = patch_distance(work, x, y, match.sx, match.sy, largest);
        if (inside(work, x - step, y) && maps.target[index_of(work, x - step, y)]) {
            const PatchMatch& n = field.matches[index_of(work, x - step, y)];
            try_patch_candidate(work, field, maps, t, n.sx + step, n.sy);
        }
        if (inside(work, x, y - step) && maps.target[index_of(work, x, y - step)]) {
            const PatchMatch& n = field.matches[index_of(work, x, y - step)];
            try_patch_candidate(work, field, maps, t, n.sx, n.sy + step);
        }
        for (std::int32_t radius = radius_start; radius > 0; radius /= 2) {
            std::int32_t rx = match.sx + generator.within(radius);
            std::int32_t ry = match.sy + generator.within(radius);
            if (!usable_source(work, maps, t, rx, ry))
                continue;
            float d = patch_distance(work, x, y, rx, ry, match.distance);
            if (d < match.distance)
                match = { rx, ry, d };
        }
    }
}

void vote_patches(HealLevel& work, const PatchField& field, const PatchSearchMaps& maps, bool final)
{
    std::size_t n = maps.holes.size();
    if (final) {
        std::vector<float> best(n, 0.0f);
        std::vector<std::uint8_t> has(n, 0);
        std::vector<float> colour(n * 4, 0.0f);
        for_each_vote(work, field, maps, [&](std::size_t p, std::size_t q, const PatchMatch& m) {
            auto slot = static_cast<std::size_t>(maps.hole_slot[p]);
            if (has[slot] && !(m.distance < best[slot]))
                return;
            has[slot] = 1;
            best[slot] = m.distance;
            std::copy_n(&work.pixels[q * 4], 4, &colour[slot * 4]);
        });
        for (std::size_t slot = 0; slot < n; ++slot)
            if (has[slot])
                std::copy_n(&colour[slot * 4], 4, &work.pixels[std::size_t { maps.holes[slot] } * 4]);
        return;
    }
    float total = 0;
    for (std::uint32_t t : maps.targets)
        total += field.matches[t].distance;
    float sigma2 = std::max(total / static_cast<float>(maps.targets.size()), 0.001f);
    std::vector<float> accumulator(n * 4, 0.0f), weights(n, 0.0f);
    const PatchMatch* weighed = nullptr;
    float omega = 0;
    for_each_vote(work, field, maps, [&](std::size_t p, std::size_t q, const PatchMatch& m) {
        auto slot = static_cast<std::size_t>(maps.hole_slot[p]);
        // One weight per target: its votes arrive one after another.
        if (&m != weighed) {
            omega = std::max(std::exp(-m.distance / sigma2), 0.000001f);
            weighed = &m;
        }
        for (int c = 0; c < 4; ++c)
            accumulator[slot * 4 + c] += omega * work.pixels[q * 4 + c];
        weights[slot] += omega;
    });
    for (std::size_t slot = 0; slot < n; ++slot)
        if (weights[slot] > 0)
            for (int c = 0; c < 4; ++c)
                work.pixels[std::size_t { maps.holes[slot] } * 4 + c] = accumulator[slot * 4 + c] / weights[slot];
}

FloatImage synthesize_patches(std::vector<HealLevel> pyramid, std::size_t finest)
{
    ChaChaRng generator = make_heal_generator();
    std::size_t coarsest = pyramid.size() - 1;
    HealLevel work = std::move(pyramid[coarsest]);
    fill_holes_by_label(work);
    diffuse_holes(work, 400);
    std::optional<PatchField> previous;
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
            PatchField field { work.width, work.height, std::vector<PatchMatch>(work.size(), { 0, 0, largest }) };
            for (std::uint32_t t : maps.targets) {
                auto x = static_cast<std::int32_t>(t % work.width), y = static_cast<std::int32_t>(t / work.width);
                PatchMatch& m = field.matches[t];
                bool seeded = false;
                if (previous) {
                    auto px = std::min<std::uint32_t>(std::uint32_t(x) / 2, previous->width - 1);
                    auto py = std::uint32_t(y) / 2;
                    if (py < previous->height) {
                        const PatchMatch& up = previous->matches[std::size_t(py) * previous->width + px];
                        std::int32_t cx = 2 * up.sx + x % 2, cy = 2 * up.sy + y % 2;
                        if (usable_source(work, maps, t, cx, cy)) {
                            m.sx = cx, m.sy = cy;
                            seeded = true;
                        }
                    }
                }
                if (!seeded) {
                    const auto& own = maps.by_label[work.label[t] & (label_count - 1)];
                    const auto& pool = own.empty() ? maps.valid_list : own;
                    auto pick = pool[generator.below_u64(pool.size())];
                    m.sx = pick.first, m.sy = pick.second;
                }
                m.distance = patch_distance(work, x, y, m.sx, m.sy, largest);
            }
            unsigned iterations = iterations_for(n, coarsest, finest);
            for (unsigned i = 0; i < iterations; ++i) {
                patchmatch_pass(work, field, maps, generator, false);
                patchmatch_pass(work, field, maps, generator, true);
                vote_patches(work, field, maps, n == finest && i + 1 == iterations);
            }
            previous = std::move(field);
        }
        if (n > finest)
            step_down(n);
    }
    for (std::size_t n = finest; n > 0; --n)
        step_down(n);
    return { work.width, work.height, std::move(work.pixels) };
}

}
