#include "image/heal/pyramid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace orvane::image::heal {

namespace {

// The four channels in one register: each lane adds and divides as one
// channel alone would, so the means come out the same to the bit.
using Lanes = float __attribute__((vector_size(16)));

struct Sum {
    Lanes value {};
    unsigned count = 0;

    void add(const float* pixel)
    {
        Lanes p;
        std::memcpy(&p, pixel, sizeof p);
        value += p;
        ++count;
    }
    void store_mean(float* pixel) const
    {
        const Lanes mean = value / static_cast<float>(count);
        std::memcpy(pixel, &mean, sizeof mean);
    }
};

// Calls `visit(index)` for each pixel of `fine` under the coarse pixel (x, y),
// in the order (2x, 2y), (2x+1, 2y), (2x, 2y+1), (2x+1, 2y+1).
template<class Visit>
void for_each_child(const HealLevel& fine, std::uint32_t x, std::uint32_t y, Visit&& visit)
{
    for (std::uint32_t dy = 0; dy < 2; ++dy)
        for (std::uint32_t dx = 0; dx < 2; ++dx) {
            std::uint32_t fx = 2 * x + dx, fy = 2 * y + dy;
            if (fx < fine.width && fy < fine.height)
                visit(std::size_t { fy } * fine.width + fx);
        }
}

}

HealLevel make_level(std::uint32_t width, std::uint32_t height)
{
    HealLevel level;
    level.width = width;
    level.height = height;
    std::size_t n = std::size_t { width } * height;
    level.pixels.assign(n * 4, 0.0f);
    level.hole.assign(n, 0);
    level.label.assign(n, 0);
    level.near.assign(n, 0);
    return level;
}

HealLevel downsample_level(const HealLevel& fine)
{
    std::uint32_t w = (fine.width + 1) / 2;
    std::uint32_t h = (fine.height + 1) / 2;
    HealLevel coarse;
    coarse.width = w;
    coarse.height = h;
    const std::size_t n = coarse.size();
    coarse.hole.assign(n, 0);
    coarse.label.assign(n, 0);
    coarse.near.assign(n, 0);
    // Every pixel is written once, in order: no zeros first.
    coarse.pixels.reserve(n * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            Sum known, all;
            for_each_child(fine, x, y, [&](std::size_t i) {
                all.add(&fine.pixels[i * 4]);
                if (!fine.hole[i])
                    known.add(&fine.pixels[i * 4]);
            });
            float mean[4];
            (known.count ? known : all).store_mean(mean);
            coarse.pixels.insert(coarse.pixels.end(), mean, mean + 4);
            coarse.hole[std::size_t { y } * w + x] = known.count == 0;
        }
    }
    return coarse;
}

void refine_coarse_levels(std::vector<HealLevel>& pyramid)
{
    for (std::size_t i = 1; i < pyramid.size(); ++i) {
        const HealLevel& fine = pyramid[i - 1];
        HealLevel& level = pyramid[i];
        for (std::uint32_t y = 0; y < level.height; ++y) {
            for (std::uint32_t x = 0; x < level.width; ++x) {
                std::size_t o = std::size_t { y } * level.width + x;
                if (level.hole[o])
                    continue;
                Sum all, same, trusted;
                for_each_child(fine, x, y, [&](std::size_t f) {
                    if (fine.hole[f])
                        return;
                    const float* p = &fine.pixels[f * 4];
                    all.add(p);
                    if (fine.label[f] == level.label[o]) {
                        same.add(p);
                        if (!fine.near[f])
                            trusted.add(p);
                    }
                });
                float* out = &level.pixels[o * 4];
                if (trusted.count)
                    trusted.store_mean(out);
                else if (same.count)
                    same.store_mean(out);
                else if (all.count)
                    all.store_mean(out);
            }
        }
    }
}

void upsample_holes(const HealLevel& coarse, HealLevel& fine)
{
    auto axis = [](std::uint32_t v, std::uint32_t coarse_size, std::uint32_t& v0, std::uint32_t& v1, float& f) {
        float c = std::max(0.0f, (static_cast<float>(v) + 0.5f) * 0.5f - 0.5f);
        v0 = std::min(static_cast<std::uint32_t>(std::floor(c)), coarse_size - 1);
        v1 = std::min(v0 + 1, coarse_size - 1);
        f = c - static_cast<float>(v0);
    };
    for (std::uint32_t y = 0; y < fine.height; ++y) {
        std::uint32_t y0, y1;
        float fy;
        axis(y, coarse.height, y0, y1, fy);
        for (std::uint32_t x = 0; x < fine.width; ++x) {
            std::size_t o = std::size_t { y } * fine.width + x;
            if (!fine.hole[o])
                continue;
            std::uint32_t x0, x1;
            float fx;
            axis(x, coarse.width, x0, x1, fx);
            const std::array<std::size_t, 4> corner {
                std::size_t { y0 } * coarse.width + x0, std::size_t { y0 } * coarse.width + x1,
                std::size_t { y1 } * coarse.width + x0, std::size_t { y1 } * coarse.width + x1,
            };
            const std::array<float, 4> weight {
                (1 - fy) * (1 - fx), (1 - fy) * fx, fy * (1 - fx), fy * fx,
            };
            std::array<float, 4> sum {};
            float total = 0;
            for (int k = 0; k < 4; ++k) {
                if (weight[k] > 0 && coarse.label[corner[k]] == fine.label[o]) {
                    for (int c = 0; c < 4; ++c)
                        sum[c] += weight[k] * coarse.pixels[corner[k] * 4 + c];
                    total += weight[k];
                }
            }
            float* out = &fine.pixels[o * 4];
            if (total > 0.000001f) {
                for (int c = 0; c < 4; ++c)
                    out[c] = sum[c] / total;
            } else {
                for (int c = 0; c < 4; ++c) {
                    float v = 0;
                    for (int k = 0; k < 4; ++k)
                        v += weight[k] * coarse.pixels[corner[k] * 4 + c];
                    out[c] = v;
                }
            }
        }
    }
}

void fill_holes_by_label(HealLevel& level)
{
    std::uint32_t w = level.width, h = level.height;
    std::array<Sum, label_count> plain {}, near {};
    Sum global;
    bool any_known = false;
    auto is_hole = [&](std::uint32_t x, std::uint32_t y) { return level.hole[std::size_t { y } * w + x] != 0; };
    for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
            std::size_t i = std::size_t { y } * w + x;
            if (level.hole[i])
                continue;
            any_known = true;
            bool border = (x > 0 && is_hole(x - 1, y)) || (x + 1 < w && is_hole(x + 1, y))
                || (y > 0 && is_hole(x, y - 1)) || (y + 1 < h && is_hole(x, y + 1));
            if (!border)
                continue;
            const float* p = &level.pixels[i * 4];
            if (level.near[i]) {
                near[level.label[i] & (label_count - 1)].add(p);
            } else {
                plain[level.label[i] & (label_count - 1)].add(p);
                global.add(p);
            }
        }
    }
    if (global.count == 0) {
        for (std::size_t i = 0; i < level.size(); ++i)
            if (!level.hole[i])
                global.add(&level.pixels[i * 4]);
    }
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (!level.hole[i])
            continue;
        float* out = &level.pixels[i * 4];
        int label = level.label[i] & (label_count - 1);
        if (plain[label].count)
            plain[label].store_mean(out);
        else if (near[label].count)
            near[label].store_mean(out);
        else if (any_known)
            global.store_mean(out);
        else {
            out[0] = out[1] = out[2] = 128.0f;
            out[3] = 255.0f;
        }
    }
}

void diffuse_pixel(HealLevel& level, std::size_t index)
{
    std::uint32_t w = level.width, h = level.height;
    auto x = static_cast<std::uint32_t>(index % w);
    auto y = static_cast<std::uint32_t>(index / w);
    std::array<std::size_t, 4> candidates;
    int n = 0;
    if (x > 0) candidates[n++] = index - 1;
    if (x + 1 < w) candidates[n++] = index + 1;
    if (y > 0) candidates[n++] = index - w;
    if (y + 1 < h) candidates[n++] = index + w;
    Sum sum;
    for (int k = 0; k < n; ++k) {
        std::size_t q = candidates[k];
        if (level.label[q] == level.label[index] && (level.hole[q] || !level.near[q]))
            sum.add(&level.pixels[q * 4]);
    }
    if (sum.count)
        sum.store_mean(&level.pixels[index * 4]);
}

void diffuse_holes(HealLevel& level, unsigned passes)
{
    // Which neighbours a hole pixel averages (`diffuse_pixel`'s, in its
    // order) depends on labels, holes and near flags alone, which no pass
    // changes: they are found once for all the passes.
    struct Around {
        std::size_t pixel;
        std::array<std::size_t, 4> neighbours;
        unsigned count = 0;
    };
    std::uint32_t w = level.width, h = level.height;
    std::vector<Around> holes;
    for (std::size_t i = 0; i < level.size(); ++i) {
        if (!level.hole[i])
            continue;
        auto x = static_cast<std::uint32_t>(i % w), y = static_cast<std::uint32_t>(i / w);
        Around a { i, {}, 0 };
        auto consider = [&](std::size_t q) {
            if (level.label[q] == level.label[i] && (level.hole[q] || !level.near[q]))
                a.neighbours[a.count++] = q;
        };
        if (x > 0) consider(i - 1);
        if (x + 1 < w) consider(i + 1);
        if (y > 0) consider(i - w);
        if (y + 1 < h) consider(i + w);
        if (a.count)
            holes.push_back(a);
    }
    auto diffuse = [&](const Around& a) {
        Sum sum;
        for (unsigned k = 0; k < a.count; ++k)
            sum.add(&level.pixels[a.neighbours[k] * 4]);
        sum.store_mean(&level.pixels[a.pixel * 4]);
    };
    for (unsigned pass = 0; pass < passes; ++pass) {
        if (pass % 2 == 0)
            for (const Around& a : holes)
                diffuse(a);
        else
            for (auto it = holes.rbegin(); it != holes.rend(); ++it)
                diffuse(*it);
    }
}

}
