#include "image/heal/patch_match.h"

#include "heal_images_support.h"
#include "image/heal/pyramid.h"

#include <gtest/gtest.h>

#include <limits>

namespace orvane::image::heal {
namespace {

using testing::level_from;
using testing::paint;
using testing::rect_hole;
using testing::Rgb;

TEST(SearchMaps, TargetsTouchTheHoleAndSourcesAreWhollyKnownAndInside)
{
    // 12 × 12 with a single hole pixel at (6, 6).
    auto image = paint(12, 12, [](std::uint32_t x, std::uint32_t y) { return Rgb { std::uint8_t(x * 10), std::uint8_t(y * 10), 0 }; });
    HealLevel level = level_from(image, rect_hole(12, 12, 6, 6, 1, 1));
    level.label[3 * 12 + 3] = 5;
    PatchSearchMaps maps = build_search_maps(level);
    // Targets: the 7 × 7 block around (6, 6), in row-major order.
    ASSERT_EQ(maps.targets.size(), 49u);
    EXPECT_EQ(maps.targets.front(), 3u * 12 + 3);
    EXPECT_EQ(maps.targets.back(), 9u * 12 + 9);
    // Sources: 3 ≤ x, y ≤ 8 outside the target block... none is left inside 3..8.
    EXPECT_TRUE(maps.valid_list.empty());

    HealLevel wide = level_from(paint(20, 12, [](std::uint32_t, std::uint32_t) { return Rgb { 1, 1, 1 }; }), rect_hole(20, 12, 16, 6, 1, 1));
    wide.label[3 * 20 + 3] = 5;
    maps = build_search_maps(wide);
    // Valid x: 3..16 minus the targets' columns 13..19, valid y: 3..8.
    EXPECT_EQ(maps.valid_list.size(), 10u * 6);
    EXPECT_EQ(maps.valid_list.front(), (std::pair<std::int32_t, std::int32_t> { 3, 3 }));
    EXPECT_EQ(maps.by_label[5].size(), 1u);
    EXPECT_EQ(maps.by_label[0].size(), 59u);

    // A level 6 pixels wide has no valid source.
    HealLevel thin = level_from(paint(6, 40, [](std::uint32_t, std::uint32_t) { return Rgb { 1, 1, 1 }; }), rect_hole(6, 40, 2, 20, 1, 1));
    EXPECT_TRUE(build_search_maps(thin).valid_list.empty());
}

TEST(PatchDistance, ClipsTheTargetWindowAndStopsAfterARowOverTheCutOff)
{
    // R = x: every offset differs by 3 between (0, 0) and (3, 3).
    auto image = paint(7, 7, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x), 0, 0 }; });
    HealLevel level = level_from(image, std::vector<std::uint8_t>(49, 0));
    float max = std::numeric_limits<float>::max();
    EXPECT_EQ(patch_distance(level, 0, 0, 3, 3, max), 16 * 9);
    EXPECT_EQ(patch_distance(level, 0, 0, 3, 3, 10), 4 * 9);
    EXPECT_EQ(patch_distance(level, 3, 3, 3, 3, max), 0);
    // Alpha is not compared.
    level.pixels[3] = 0;
    EXPECT_EQ(patch_distance(level, 3, 3, 3, 3, max), 0);
}

TEST(TryPatchCandidate, TakesOnlyStrictlyBetterValidSameLabelSources)
{
    auto image = paint(20, 12, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x * 12), 0, 0 }; });
    HealLevel level = level_from(image, rect_hole(20, 12, 16, 6, 1, 1));
    PatchSearchMaps maps = build_search_maps(level);
    std::uint32_t t = 6 * 20 + 16;
    PatchField field { 20, 12, std::vector<PatchMatch>(240, { 0, 0, std::numeric_limits<float>::max() }) };
    field.matches[t] = { 3, 3, 1e9f };
    struct Case {
        const char* name;
        std::int32_t x, y;
        bool taken;
    };
    const std::vector<Case> cases {
        { "outside", -1, 5, false },
        { "too close to the border", 2, 5, false },
        { "window touches the hole", 13, 5, false },
        { "valid", 12, 5, true },
    };
    for (const Case& c : cases) {
        field.matches[t] = { 3, 3, 1e9f };
        try_patch_candidate(level, field, maps, t, c.x, c.y);
        EXPECT_EQ(field.matches[t].sx == c.x && field.matches[t].sy == c.y, c.taken) << c.name;
    }
    level.label[5 * 20 + 12] = 1;
    field.matches[t] = { 3, 3, 1e9f };
    try_patch_candidate(level, field, maps, t, 12, 5);
    EXPECT_EQ(field.matches[t].sx, 3) << "another label";
    // An equal distance does not replace.
    level.label[5 * 20 + 12] = 0;
    float d = patch_distance(level, 16, 6, 12, 5, std::numeric_limits<float>::max());
    field.matches[t] = { 4, 4, d };
    try_patch_candidate(level, field, maps, t, 12, 5);
    EXPECT_EQ(field.matches[t].sx, 4);
}

TEST(VotePatches, FinalVoteTakesTheBestCoveringMatchFirstOnTies)
{
    // Two targets cover the hole pixel (10, 6); both point at sources of
    // different colours with equal distances: the first in list order wins.
    auto image = paint(24, 12, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x * 10), 0, 0 }; });
    HealLevel level = level_from(image, rect_hole(24, 12, 10, 6, 1, 1));
    PatchSearchMaps maps = build_search_maps(level);
    PatchField field { 24, 12, std::vector<PatchMatch>(24 * 12, { 3, 3, 5.0f }) };
    // Every target copies (3 + dx, 3 + dy); give the target (11, 6) another source and the same distance.
    field.matches[6 * 24 + 11] = { 4, 4, 5.0f };
    vote_patches(level, field, maps, true);
    // The first target in row order covering (10, 6) is (7, 3): offset (3, 3) → source pixel (6, 6), R = 60.
    EXPECT_EQ(level.pixels[(6 * 24 + 10) * 4], 60);

    // A strictly better later match wins.
    HealLevel again = level_from(image, rect_hole(24, 12, 10, 6, 1, 1));
    field.matches[6 * 24 + 11] = { 4, 4, 1.0f };
    vote_patches(again, field, maps, true);
    // Target (11, 6), offset (−1, 0) → source (3, 4), R = 30.
    EXPECT_EQ(again.pixels[(6 * 24 + 10) * 4], 30);
    EXPECT_EQ(again.pixels[(6 * 24 + 9) * 4], 90) << "known pixels keep their values";
}

TEST(VotePatches, WeightedVoteAveragesByDistance)
{
    auto image = paint(24, 12, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x * 10), 0, 0 }; });
    HealLevel level = level_from(image, rect_hole(24, 12, 10, 6, 1, 1));
    PatchSearchMaps maps = build_search_maps(level);
    // All 49 targets covering (10, 6) match (6, 6) at distance 0, so they weigh
    // the same: the hole pixel gets the mean of R = 10·(6 + dx) over dx = −3..3.
    PatchField field { 24, 12, std::vector<PatchMatch>(24 * 12, { 6, 6, 0.0f }) };
    vote_patches(level, field, maps, false);
    EXPECT_FLOAT_EQ(level.pixels[(6 * 24 + 10) * 4], 60);
}

TEST(SynthesizePatches, IsDeterministicAndCopiesFromTheSameLabel)
{
    // A checker of two colours with a hole.
    auto image = paint(40, 40, [](std::uint32_t x, std::uint32_t y) {
        return (x / 3 + y / 5) % 2 ? Rgb { 200, 30, 30 } : Rgb { 30, 30, 200 };
    });
    HealLevel level = level_from(image, rect_hole(40, 40, 15, 15, 10, 10));
    fill_holes_by_label(level);
    std::vector<HealLevel> pyramid { level };
    FloatImage a = synthesize_patches(pyramid, 0);
    FloatImage b = synthesize_patches(pyramid, 0);
    EXPECT_EQ(a.pixels, b.pixels);
    // The filled pixels are copies of the two colours, not a blur of them.
    float red = a.pixels[(20 * 40 + 20) * 4];
    EXPECT_TRUE(red < 40 || red > 190) << red;

    // No valid source at all: the fill and diffusion remain.
    HealLevel thin = level_from(paint(6, 40, [](std::uint32_t, std::uint32_t) { return Rgb { 50, 60, 70 }; }), rect_hole(6, 40, 2, 20, 2, 2));
    FloatImage t = synthesize_patches({ thin }, 0);
    EXPECT_FLOAT_EQ(t.pixels[(20 * 6 + 2) * 4 + 1], 60);
}

}
}
