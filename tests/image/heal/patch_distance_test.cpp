#include "image/heal/patch_distance.h"

#include "heal_images_support.h"
#include "image/heal/patch_match.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace orvane::image::heal {
namespace {

using testing::level_from;
using testing::paint;
using testing::rect_hole;
using testing::Rgb;

constexpr float largest = std::numeric_limits<float>::max();

// A textured level whose hole holds values with fractions, as after a vote,
// so that adding a window's squares in another order than the defined one
// rounds differently. With `whole_known` false the known pixels carry
// fractions too, as on a coarser level, and the sources stay floats.
HealLevel voted_level(bool whole_known)
{
    auto image = paint(26, 22, [](std::uint32_t x, std::uint32_t y) {
        auto n = static_cast<std::uint8_t>((x * 7919u + y * 104729u) % 53u);
        return Rgb { std::uint8_t(40 + 5 * x + n), std::uint8_t(200 - 3 * y + n), std::uint8_t(90 + n * 2) };
    });
    HealLevel level = level_from(image, rect_hole(26, 22, 9, 8, 7, 5));
    for (std::size_t i = 0; i < level.size(); ++i)
        for (int c = 0; c < 3; ++c) {
            float& v = level.pixels[i * 4 + c];
            if (level.hole[i])
                v = 17.0f + static_cast<float>((i * 37 + c * 11) % 211) + 1.0f / static_cast<float>(3 + (i + c) % 29);
            else if (!whole_known)
                v += 0.25f + 1.0f / static_cast<float>(7 + i % 5);
        }
    return level;
}

TEST(DistanceBelow, AnswersAsTheDefinedSumAtCutOffsOnBothSidesOfIt)
{
    for (bool whole_known : { true, false }) {
        HealLevel level = voted_level(whole_known);
        PatchSearchMaps maps = build_search_maps(level);
        ASSERT_EQ(maps.sources.rgbx.empty(), !whole_known);
        ASSERT_FALSE(maps.valid_list.empty());
        // Every target, those whose window the border clips among them, against every source.
        std::size_t checked = 0;
        for (std::uint32_t t : maps.targets) {
            auto x = static_cast<std::int32_t>(t % level.width), y = static_cast<std::int32_t>(t / level.width);
            for (std::uint32_t s : maps.valid_list) {
                auto sx = static_cast<std::int32_t>(s % level.width), sy = static_cast<std::int32_t>(s / level.width);
                float exact = patch_distance(level, x, y, sx, sy, largest);
                ASSERT_EQ(full_distance(level, maps.sources, x, y, sx, sy), exact);
                const float cut_offs[] = { exact, std::nextafter(exact, largest), std::nextafter(exact, 0.0f),
                    exact * 1.00002f, exact * 0.99998f };
                for (float cut_off : cut_offs) {
                    std::optional<float> expected;
                    if (exact < cut_off)
                        expected = exact;
                    ASSERT_EQ(distance_below(level, maps.sources, x, y, sx, sy, cut_off), expected)
                        << "target (" << x << ", " << y << ") source (" << sx << ", " << sy << ") cut-off " << cut_off
                        << (whole_known ? " from bytes" : " from floats");
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 10000u);
    }
}

// Levels whose windows stress what a faster kernel may get wrong: squares
// of ±255 in every channel, hole values a hair off whole ones with alpha far
// off, and a level so small that its one source window ends at its last pixel.
HealLevel saturated_level()
{
    auto image = paint(15, 13, [](std::uint32_t x, std::uint32_t y) {
        auto on = static_cast<std::uint8_t>(((x + y) % 2) * 255);
        return Rgb { on, std::uint8_t(255 - on), on };
    });
    HealLevel level = level_from(image, rect_hole(15, 13, 9, 4, 4, 6));
    for (std::size_t i = 0; i < level.size(); ++i)
        if (level.hole[i])
            for (int c = 0; c < 3; ++c)
                level.pixels[i * 4 + c] = 255.0f - level.pixels[i * 4 + c];
    return level;
}

HealLevel near_whole_level()
{
    auto image = paint(14, 12, [](std::uint32_t x, std::uint32_t y) {
        return Rgb { std::uint8_t(x * 18), std::uint8_t(250 - y * 20), std::uint8_t((x * y * 37) % 256) };
    });
    HealLevel level = level_from(image, rect_hole(14, 12, 8, 5, 3, 3));
    for (std::size_t i = 0; i < level.size(); ++i)
        if (level.hole[i])
            for (int c = 0; c < 3; ++c) {
                float& v = level.pixels[i * 4 + c];
                v = (i + c) % 2 ? std::nextafter(v + 1.0f, 0.0f) : std::nextafter(v, 300.0f);
                // Alpha is never compared, however far it is off.
                level.pixels[i * 4 + 3] = 1e6f;
            }
    return level;
}

HealLevel smallest_level()
{
    auto image = paint(9, 7, [](std::uint32_t x, std::uint32_t y) {
        return Rgb { std::uint8_t(x * 29), std::uint8_t(y * 41), std::uint8_t(255 - x * y * 5) };
    });
    HealLevel level = level_from(image, rect_hole(9, 7, 0, 0, 2, 2));
    level.pixels[0] = 3.75f;
    // The one source, (5, 3), is the window that ends at the last pixel.
    return level;
}

TEST(DistanceBelow, EveryKernelAnswersAsTheDefinedSumOnEdgeWindows)
{
    ASSERT_TRUE(distance_kernel_runs(DistanceKernel::wide)) << "this processor lacks AVX2 or FMA: the wide kernel is untested";
    struct Case {
        const char* name;
        HealLevel level;
    };
    const Case cases[] = {
        { "saturated", saturated_level() },
        { "near whole", near_whole_level() },
        { "smallest", smallest_level() },
    };
    for (const Case& c : cases) {
        PatchSearchMaps maps = build_search_maps(c.level);
        ASSERT_FALSE(maps.sources.rgbx.empty()) << c.name;
        ASSERT_FALSE(maps.valid_list.empty()) << c.name;
        for (DistanceKernel kernel : { DistanceKernel::portable, DistanceKernel::wide })
            for (const SourceBytes& sources : { maps.sources, SourceBytes {} })
                for (std::uint32_t y = 0; y < c.level.height; ++y)
                    for (std::uint32_t x = 0; x < c.level.width; ++x)
                        for (std::uint32_t s : maps.valid_list) {
                            auto sx = std::int32_t(s % c.level.width), sy = std::int32_t(s / c.level.width);
                            auto tx = std::int32_t(x), ty = std::int32_t(y);
                            float exact = patch_distance(c.level, tx, ty, sx, sy, largest);
                            ASSERT_EQ(DistanceProbe(kernel, c.level, sources).full(target_window(c.level, tx, ty), sx, sy), exact)
                                << c.name << ": full distance, target (" << x << ", " << y << ") source (" << sx << ", " << sy << ")";
                            const float cut_offs[] = { exact, std::nextafter(exact, largest), std::nextafter(exact, 0.0f),
                                exact * 1.00002f, exact * 0.99998f, 0.0f, largest };
                            for (float cut_off : cut_offs) {
                                std::optional<float> expected;
                                if (exact < cut_off)
                                    expected = exact;
                                ASSERT_EQ(distance_below(kernel, c.level, sources, tx, ty, sx, sy, cut_off), expected)
                                    << c.name << (kernel == DistanceKernel::wide ? ", wide" : ", portable")
                                    << (sources.rgbx.empty() ? " from floats" : " from bytes") << ": target (" << x
                                    << ", " << y << ") source (" << sx << ", " << sy << ") cut-off " << cut_off;
                            }
                        }
    }
}

TEST(SourceBytes, OnlyWhenEveryKnownPixelHoldsAWholeValue)
{
    HealLevel level = voted_level(true);
    SourceBytes sources = source_bytes_of(level);
    ASSERT_EQ(sources.rgbx.size(), level.size() * 4);
    std::size_t known = 0;
    while (level.hole[known])
        ++known;
    EXPECT_EQ(sources.rgbx[known * 4 + 1], level.pixels[known * 4 + 1]);
    EXPECT_EQ(sources.rgbx[known * 4 + 3], 0) << "alpha is not kept";
    HealLevel odd_alpha = level;
    odd_alpha.pixels[known * 4 + 3] = 300.5f;
    EXPECT_FALSE(source_bytes_of(odd_alpha).rgbx.empty()) << "alpha is not checked";

    struct Case {
        const char* name;
        float value;
        bool bytes;
    };
    const Case cases[] = {
        { "255", 255.0f, true },
        { "0", 0.0f, true },
        { "a fraction", 12.5f, false },
        { "above 255", 256.0f, false },
        { "negative", -1.0f, false },
        { "minus zero", -0.0f, true },
        { "just below 256", 255.99998f, false },
        { "far beyond any integer", 3.0e9f, false },
        { "not a number", std::numeric_limits<float>::quiet_NaN(), false },
    };
    for (const Case& c : cases) {
        HealLevel changed = level;
        changed.pixels[known * 4 + 2] = c.value;
        EXPECT_EQ(source_bytes_of(changed).rgbx.empty(), !c.bytes) << c.name;
    }
    // Hole pixels are never sources, so their fractions do not matter.
    std::size_t hole = 9 * 26 + 10;
    ASSERT_TRUE(level.hole[hole]);
    level.pixels[hole * 4] = 300.5f;
    EXPECT_FALSE(source_bytes_of(level).rgbx.empty());
}

// The walk over a target's random candidates in one call takes what trying
// them one by one takes: candidates off the level on every side, on the
// hole, of another label, on the match itself, and a taken one that moves
// the later ones; targets whose window the border clips among the targets.
TEST(DistanceProbe, TryOffsetsTakesWhatTheCandidatesOneByOneWould)
{
    for (bool whole_known : { true, false }) {
        HealLevel level = voted_level(whole_known);
        for (std::uint32_t y = 0; y < level.height; ++y)
            for (std::uint32_t x = 18; x < level.width; ++x)
                level.label[y * level.width + x] = 1;
        PatchSearchMaps maps = build_search_maps(level);
        const auto w = std::int32_t(level.width), h = std::int32_t(level.height);
        const std::vector<std::pair<std::int32_t, std::int32_t>> offsets { { -1000, 0 }, { 0, 0 }, { 1, 0 }, { 0, 1 },
            { w, 0 }, { 0, -h }, { -1, -1 }, { 2, -3 }, { 9, 0 }, { -3, 2 }, { 5, 5 }, { 1, 1 }, { -2, 0 }, { 0, 2 } };
        for (DistanceKernel kernel : { DistanceKernel::portable, DistanceKernel::wide })
            for (std::size_t k = 0; k < maps.targets.size(); ++k) {
                std::uint32_t t = maps.targets[k];
                auto x = std::int32_t(t % level.width), y = std::int32_t(t / level.width);
                std::uint32_t s = maps.valid_list[(k * 7) % maps.valid_list.size()];
                std::int32_t sx = std::int32_t(s % level.width), sy = std::int32_t(s / level.width);
                float distance = patch_distance(level, x, y, sx, sy, largest);
                std::int32_t ex = sx, ey = sy;
                float expected = distance;
                for (auto [dx, dy] : offsets) {
                    std::int32_t cx = ex + dx, cy = ey + dy;
                    if (cx < 0 || cy < 0 || cx >= w || cy >= h || (cx == ex && cy == ey))
                        continue;
                    std::size_t c = std::size_t(cy) * level.width + std::size_t(cx);
                    if (maps.source_label[c] == no_source || level.label[c] != level.label[t])
                        continue;
                    if (float d = patch_distance(level, x, y, cx, cy, expected); d < expected)
                        ex = cx, ey = cy, expected = d;
                }
                DistanceProbe(kernel, level, maps.sources)
                    .try_offsets(target_window(level, x, y), offsets.data(), offsets.size(), maps.source_label.data(),
                        level.label[t], sx, sy, distance);
                ASSERT_TRUE(sx == ex && sy == ey && distance == expected)
                    << "target (" << x << ", " << y << ")" << (kernel == DistanceKernel::wide ? " wide" : " portable")
                    << (whole_known ? " from bytes" : " from floats") << ": (" << sx << ", " << sy << ") at " << distance
                    << ", expected (" << ex << ", " << ey << ") at " << expected;
            }
    }
}

TEST(PatchmatchPass, ABackwardPassRightAfterAForwardOneFindsTheDistancesCurrent)
{
    HealLevel level = voted_level(true);
    PatchSearchMaps maps = build_search_maps(level);
    PatchField field { level.width, level.height, std::vector<PatchMatch>(maps.targets.size(), { 0, 0, largest }) };
    for (std::size_t k = 0; k < maps.targets.size(); ++k) {
        std::uint32_t t = maps.targets[k];
        std::uint32_t s = maps.valid_list[(k * 7) % maps.valid_list.size()];
        auto sx = std::int32_t(s % level.width), sy = std::int32_t(s / level.width);
        field.matches[k] = { sx, sy, patch_distance(level, std::int32_t(t % level.width), std::int32_t(t / level.width), sx, sy, largest) };
    }
    ChaChaRng generator = make_heal_generator();
    patchmatch_pass(level, field, maps, generator, false, FieldDistances::stale);
    PatchField measured = field, trusted = field;
    ChaChaRng measuring = generator, trusting = generator;
    patchmatch_pass(level, measured, maps, measuring, true, FieldDistances::stale);
    patchmatch_pass(level, trusted, maps, trusting, true, FieldDistances::current);
    for (std::size_t k = 0; k < maps.targets.size(); ++k) {
        const PatchMatch &a = measured.matches[k], &b = trusted.matches[k];
        ASSERT_TRUE(a.sx == b.sx && a.sy == b.sy && a.distance == b.distance) << "target " << maps.targets[k];
    }
    EXPECT_EQ(measuring.next_u32(), trusting.next_u32());
}


// A probe kept through a vote and told of the hole's new values searches as
// a probe made afresh on the level as it now is; one not told turns down
// candidates the new values would take.
TEST(DistanceProbe, AProbeToldOfTheHolesNewValuesSearchesAsAFreshOne)
{
    for (bool whole_known : { true, false }) {
        HealLevel level = voted_level(whole_known);
        PatchSearchMaps maps = build_search_maps(level);
        DistanceProbe kept = search_probe(level, maps), stale = search_probe(level, maps);
        // As a vote would, but far from the values the probes' copies hold.
        for (std::uint32_t i : maps.holes)
            for (int c = 0; c < 3; ++c)
                level.pixels[i * 4 + c] = 255.0f - level.pixels[i * 4 + c] + 0.375f;
        kept.pixels_changed(maps.holes);
        PatchField start { level.width, level.height, std::vector<PatchMatch>(maps.targets.size(), { 0, 0, largest }) };
        for (std::size_t k = 0; k < maps.targets.size(); ++k) {
            std::uint32_t s = maps.valid_list[(k * 7) % maps.valid_list.size()];
            start.matches[k] = { std::int32_t(s % level.width), std::int32_t(s / level.width), largest };
        }
        auto search = [&](const DistanceProbe& probe) {
            PatchField field = start;
            ChaChaRng generator = make_heal_generator();
            SearchTeam team(1);
            for (bool backward : { false, true })
                patchmatch_pass(level, field, maps, generator, backward, FieldDistances::stale, team, probe);
            return field;
        };
        const PatchField fresh = search(search_probe(level, maps)), told = search(kept), untold = search(stale);
        bool untold_differs = false;
        for (std::size_t k = 0; k < maps.targets.size(); ++k) {
            const PatchMatch &a = fresh.matches[k], &b = told.matches[k], &c = untold.matches[k];
            ASSERT_TRUE(a.sx == b.sx && a.sy == b.sy && a.distance == b.distance)
                << "target " << maps.targets[k] << (whole_known ? " from bytes" : " from floats");
            untold_differs |= a.sx != c.sx || a.sy != c.sy || a.distance != c.distance;
        }
        EXPECT_TRUE(untold_differs) << (whole_known ? "from bytes" : "from floats");
    }
}

}
}
