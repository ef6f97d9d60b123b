#include "image/heal/heal.h"

#include "decode/face.h"
#include "image/heal/aside.h"
#include "image/heal/blend.h"
#include "image/heal/patch_match.h"
#include "image/heal/pyramid.h"
#include "image/heal/structure.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <utility>

namespace orvane::image::heal {

namespace {

constexpr int ring_count = 6;
constexpr std::size_t min_ring_samples = 20;
constexpr float ring_luma_gap = 60.0f;
constexpr std::uint32_t structure_min_side = 24;

HealLevel level_from(const pixels::RgbaImage& image, const std::vector<std::uint8_t>& holes)
{
    HealLevel level;
    level.width = image.width;
    level.height = image.height;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
    // Converted as they are copied, with no zeros written first.
    level.pixels.assign(bytes, bytes + level.size() * 4);
    level.hole.assign(level.size(), 0);
    level.label.assign(level.size(), 0);
    level.near.assign(level.size(), 0);
    for (std::size_t i = 0; i < level.size() && i < holes.size(); ++i)
        level.hole[i] = holes[i] ? 1 : 0;
    return level;
}

float luma(const float* p)
{
    return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2];
}

std::vector<std::uint8_t> to_grey(const pixels::RgbaImage& image)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.pixels.data());
    std::vector<std::uint8_t> grey(std::size_t { image.width } * image.height);
    for (std::size_t i = 0; i < grey.size(); ++i) {
        std::uint32_t r = bytes[i * 4], g = bytes[i * 4 + 1], b = bytes[i * 4 + 2];
        grey[i] = static_cast<std::uint8_t>((2126 * r + 7152 * g + 722 * b + 5000) / 10000);
    }
    return grey;
}

// The picture of a data URL, decoded by its content.
std::expected<pixels::RgbaImage, std::string> decode_picture(std::string_view url)
{
    auto bytes = pixels::decode_data_url(url);
    if (!bytes)
        return std::unexpected(bytes.error());
    return decode::as_rgba8(decode::decode_image_bytes(*bytes));
}

}

std::vector<HealLevel> build_pyramid(HealLevel level0, std::uint32_t box_width, std::uint32_t box_height)
{
    std::vector<HealLevel> pyramid;
    pyramid.push_back(std::move(level0));
    while (pyramid.size() < max_pyramid_levels && std::max(box_width, box_height) >= 25
        && pyramid.back().width >= 16 && pyramid.back().height >= 16) {
        pyramid.push_back(downsample_level(pyramid.back()));
        box_width = (box_width + 1) / 2;
        box_height = (box_height + 1) / 2;
    }
    return pyramid;
}

std::size_t finest_search_level(std::uint64_t hole_pixels, std::size_t levels)
{
    std::size_t k = 0;
    while (hole_pixels >= search_hole_limit) {
        hole_pixels /= 4;
        ++k;
    }
    return std::min(k, levels - 1);
}

std::vector<std::uint8_t> expand_hole_by_rings(const HealLevel& level0)
{
    std::int64_t w = level0.width, h = level0.height;
    std::vector<std::uint8_t> visited = level0.hole;
    std::vector<std::uint8_t> ring(level0.size(), 0);
    std::vector<std::size_t> frontier, next;
    for (std::size_t i = 0; i < level0.size(); ++i)
        if (level0.hole[i])
            frontier.push_back(i);
    for (int r = 1; r <= ring_count; ++r) {
        next.clear();
        for (std::size_t i : frontier) {
            std::int64_t x = std::int64_t(i) % w, y = std::int64_t(i) / w;
            for (std::int64_t dy = -1; dy <= 1; ++dy)
                for (std::int64_t dx = -1; dx <= 1; ++dx) {
                    std::int64_t nx = x + dx, ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                        continue;
                    std::size_t n = std::size_t(ny * w + nx);
                    if (visited[n])
                        continue;
                    visited[n] = 1;
                    ring[n] = static_cast<std::uint8_t>(r);
                    next.push_back(n);
                }
        }
        std::swap(frontier, next);
    }
    std::array<std::vector<float>, label_count> samples;
    for (std::size_t i = 0; i < level0.size(); ++i)
        if (ring[i] && !level0.near[i])
            samples[level0.label[i] & (label_count - 1)].push_back(luma(&level0.pixels[i * 4]));
    std::array<float, label_count> median {};
    std::array<bool, label_count> has_median {};
    for (int l = 0; l < label_count; ++l) {
        auto& s = samples[l];
        if (s.size() < min_ring_samples)
            continue;
        std::sort(s.begin(), s.end());
        median[l] = s[s.size() / 2];
        has_median[l] = true;
    }
    std::vector<std::uint8_t> grown = level0.hole;
    for (std::size_t i = 0; i < level0.size(); ++i) {
        int l = level0.label[i] & (label_count - 1);
        if (ring[i] && !level0.near[i] && has_median[l]
            && std::fabs(luma(&level0.pixels[i * 4]) - median[l]) > ring_luma_gap)
            grown[i] = 1;
    }
    return grown;
}

namespace {

// The smooth fill's first step, on its coarsest level.
void smooth_coarsest(HealLevel& level)
{
    fill_holes_by_label(level);
    diffuse_holes(level, 400);
}

// Its step from a level onto the next finer one, `level` 0 the last.
void smooth_onto(const HealLevel& coarse, HealLevel& fine, std::size_t level)
{
    upsample_holes(coarse, fine);
    diffuse_holes(fine, level == 0 ? 24 : 40);
}

// The smooth fill of `pyramid` from its coarsest level down to `last`, which
// it returns; the finer levels are left as they are.
HealLevel smooth_fill_down_to(std::vector<HealLevel>& pyramid, std::size_t last)
{
    HealLevel work = std::move(pyramid.back());
    smooth_coarsest(work);
    for (std::size_t i = pyramid.size() - 1; i-- > last;) {
        HealLevel next = std::move(pyramid[i]);
        smooth_onto(work, next, i);
        work = std::move(next);
    }
    return work;
}

// The repair's synthesis S and, at the input's hole pixels alone (four
// values each in row order), its smooth fill D, over the search pyramid.
// The smooth fill's own pyramid is the search's level 0 with the hole grown
// by the rings, and coarser levels made from that. Its level 0 is no copy:
// it takes the search's level 0 in turn to make its coarser levels, and its
// last step, the only one that writes level 0, runs on S itself, whose
// pixels outside the input's hole are that level's own (a hole pixel the
// fill rewrites before it reads it). S's values on the grown hole are kept
// aside meanwhile and put back. So the heal holds one full-size image where
// it held three, which keeps its memory low.
std::pair<FloatImage, std::vector<float>> repair_layers(std::vector<HealLevel> search,
    const std::vector<HealStructure>& structures, std::size_t finest, const std::vector<std::uint8_t>& input_holes)
{
    const std::size_t levels = search.size();
    std::vector<std::uint8_t> grown = expand_hole_by_rings(search[0]);
    std::vector<HealLevel> smoothing;
    // Declared after the levels it reads, so that it is waited for before
    // they go.
    std::future<HealLevel> coarse;
    if (levels > 1) {
        smoothing.reserve(levels);
        smoothing.push_back(std::move(search[0]));
        std::swap(smoothing[0].hole, grown);
        while (smoothing.size() < levels)
            smoothing.push_back(downsample_level(smoothing.back()));
        if (!structures.empty()) {
            label_levels(smoothing, structures);
            refine_coarse_levels(smoothing);
        }
        std::swap(smoothing[0].hole, grown);
        search[0] = std::move(smoothing[0]);
        // No first fill here: the smooth fill gives the coarsest level its
        // own, and upsampling writes every hole pixel of a finer level
        // before it is read. Its levels 1 and up are its own, so it runs
        // beside the synthesis.
        coarse = run_aside([&smoothing] { return smooth_fill_down_to(smoothing, 1); });
    }
    HealLevel fine { {}, std::move(grown), search[0].label, search[0].near, search[0].width, search[0].height };
    fine.pixels = synthesize_patches(std::move(search), finest).pixels;
    std::vector<float> kept;
    for (std::size_t i = 0; i < fine.size(); ++i)
        if (fine.hole[i])
            kept.insert(kept.end(), &fine.pixels[i * 4], &fine.pixels[i * 4] + 4);
    if (coarse.valid())
        smooth_onto(coarse.get(), fine, 0);
    else
        smooth_coarsest(fine);
    std::vector<float> d_at_holes;
    const float* next = kept.data();
    for (std::size_t i = 0; i < fine.size(); ++i) {
        if (!fine.hole[i])
            continue;
        if (input_holes[i])
            d_at_holes.insert(d_at_holes.end(), &fine.pixels[i * 4], &fine.pixels[i * 4] + 4);
        std::copy_n(next, 4, &fine.pixels[i * 4]);
        next += 4;
    }
    return { FloatImage { fine.width, fine.height, std::move(fine.pixels) }, std::move(d_at_holes) };
}
}

FloatImage smooth_fill(std::vector<HealLevel> pyramid)
{
    HealLevel work = smooth_fill_down_to(pyramid, 0);
    return { work.width, work.height, std::move(work.pixels) };
}

pixels::RgbaImage heal_region(const pixels::RgbaImage& image, const std::vector<std::uint8_t>& holes,
    bool remove, std::uint32_t feather)
{
    HealLevel level0 = level_from(image, holes);
    std::uint32_t w = image.width, h = image.height;
    std::uint32_t min_x = w, min_y = h, max_x = 0, max_y = 0;
    std::uint64_t count = 0;
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            if (level0.hole[std::size_t { y } * w + x]) {
                min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
                ++count;
            }
    if (count == 0)
        return image;
    std::vector<std::uint8_t> input_holes = level0.hole;

    fill_holes_by_label(level0);
    std::vector<HealLevel> search = build_pyramid(std::move(level0), max_x - min_x + 1, max_y - min_y + 1);
    std::size_t levels = search.size();
    std::size_t finest = finest_search_level(count, levels);

    std::vector<HealStructure> structures;
    if (w >= structure_min_side && h >= structure_min_side)
        structures = find_structures(search[0]);
    if (!structures.empty()) {
        label_levels(search, structures);
        refine_coarse_levels(search);
        for (HealLevel& level : search)
            fill_holes_by_label(level);
    }

    // Only the repair blends in the smooth fill; the removal returns the
    // synthesised texture as it is.
    if (remove)
        return feather_composite(image, synthesize_patches(std::move(search), finest), input_holes, feather);
    auto [s, d_at_holes] = repair_layers(std::move(search), structures, finest, input_holes);
    return feather_composite(image, repair_blend_at_holes(std::move(s), d_at_holes, input_holes), input_holes, feather);
}

std::expected<std::string, std::string> heal_image(
    std::string_view image_url, std::string_view mask_url, std::string_view mode, std::uint32_t feather)
{
    // The two pictures are decoded side by side; the picture's error still
    // comes before the mask's.
    auto decoded_mask = run_aside([mask_url] { return decode_picture(mask_url); });
    auto image = decode_picture(image_url);
    auto mask = decoded_mask.get();
    if (!image)
        return std::unexpected(image.error());
    if (!mask)
        return std::unexpected(mask.error());
    if (mask->width != image->width || mask->height != image->height)
        return std::unexpected(std::string("mask size mismatch"));
    std::vector<std::uint8_t> holes = to_grey(*mask);
    for (std::uint8_t& v : holes)
        v = v >= 128 ? 1 : 0;
    bool remove = mode == "remove";
    std::uint32_t effective_feather = feather != 0 ? feather : (remove ? 1 : 2);
    pixels::RgbaImage healed = heal_region(*image, holes, remove, effective_feather);
    auto png = pixels::encode_png(healed, pixels::PngCompression::quick);
    if (!png)
        return std::unexpected(png.error());
    return pixels::data_url("image/png", *png);
}

}
