#include "image/heal/patch_match.h"

#include "heal_images_support.h"
#include "image/heal/pyramid.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <limits>
#include <utility>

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
    EXPECT_EQ(maps.valid_list.front(), 3u * 20 + 3);
    EXPECT_EQ(maps.valid_list.back(), 8u * 20 + 12);
    ASSERT_EQ(sources_of_label(maps, 5).size(), 1u);
    EXPECT_EQ(sources_of_label(maps, 5)[0], 3u * 20 + 3);
    EXPECT_EQ(sources_of_label(maps, 0).size(), 59u);
    EXPECT_EQ(sources_of_label(maps, 0).front(), 3u * 20 + 4);
    EXPECT_TRUE(sources_of_label(maps, 63).empty());

    // A level 6 pixels wide has no valid source.
    HealLevel thin = level_from(paint(6, 40, [](std::uint32_t, std::uint32_t) { return Rgb { 1, 1, 1 }; }), rect_hole(6, 40, 2, 20, 1, 1));
    EXPECT_TRUE(build_search_maps(thin).valid_list.empty());
}

// Sources are kept as pixel indices: on a level wider than 16 bits can count,
// the last source at the right border keeps its place and is taken as a match.
TEST(SearchMaps, SourcesBeyondSixteenBitColumnsKeepTheirPlaces)
{
    constexpr std::uint32_t w = 70'001, h = 8;
    auto image = paint(w, h, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x % 7 * 30), 0, 0 }; });
    HealLevel level = level_from(image, rect_hole(w, h, 10, 4, 1, 1));
    PatchSearchMaps maps = build_search_maps(level);
    // Valid rows 3 and 4, columns 3 to w − 4 less the targets' columns 7..13.
    ASSERT_EQ(maps.valid_list.size(), 2u * (w - 6 - 7));
    EXPECT_EQ(maps.valid_list.back(), 4 * w + (w - 4));
    EXPECT_EQ(sources_of_label(maps, 0).back(), 4 * w + (w - 4));

    // (w − 4, 4) has the same colours as (11, 4) around it: a perfect match for the target (11, 4).
    std::uint32_t t = 4 * w + 11;
    ASSERT_GE(maps.target_slot[t], 0);
    PatchField field { w, h, std::vector<PatchMatch>(maps.targets.size(), { 3, 3, std::numeric_limits<float>::max() }) };
    PatchMatch& match = field.matches[std::size_t(maps.target_slot[t])];
    ASSERT_EQ((w - 4) % 7, 11u % 7);
    try_patch_candidate(level, field, maps, t, std::int32_t(w - 4), 4);
    EXPECT_EQ(match.sx, std::int32_t(w - 4));
    EXPECT_EQ(match.sy, 4);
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
    PatchField field { 20, 12, std::vector<PatchMatch>(maps.targets.size(), { 0, 0, std::numeric_limits<float>::max() }) };
    ASSERT_GE(maps.target_slot[t], 0);
    PatchMatch& match = field.matches[std::size_t(maps.target_slot[t])];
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
        match = { 3, 3, 1e9f };
        try_patch_candidate(level, field, maps, t, c.x, c.y);
        EXPECT_EQ(match.sx == c.x && match.sy == c.y, c.taken) << c.name;
    }
    // The maps hold the labels of the level they were built from.
    for (std::size_t relabelled : { std::size_t { 5 * 20 + 12 }, std::size_t { t } }) {
        HealLevel other = level;
        other.label[relabelled] = 1;
        PatchSearchMaps other_maps = build_search_maps(other);
        match = { 3, 3, 1e9f };
        try_patch_candidate(other, field, other_maps, t, 12, 5);
        EXPECT_EQ(match.sx, 3) << "another label at pixel " << relabelled;
    }
    // An equal distance does not replace.
    float d = patch_distance(level, 16, 6, 12, 5, std::numeric_limits<float>::max());
    match = { 4, 4, d };
    try_patch_candidate(level, field, maps, t, 12, 5);
    EXPECT_EQ(match.sx, 4);
}

// The strips of a pass wait on each other so that every visit sees the
// matches the list's order would have left it: any number of threads gives
// the same field and leaves the generator at the same word, and a vote split
// over them the same pixels. Holes large enough for four strips: a square,
// discs strewn about, whose rows leave some strips empty, and a band from
// the top right corner to the bottom left, whose strips come to their
// targets one after another, the first far down the rows, and whose rows
// run on from one strip into the next.
TEST(PatchmatchPass, GivesTheSameMatchesOnAnyNumberOfThreads)
{
    constexpr std::uint32_t side = 170;
    auto image = paint(side, side, [](std::uint32_t x, std::uint32_t y) {
        std::uint32_t h = (x * 374761393u + y * 668265263u) ^ (x * y);
        h = (h ^ (h >> 13)) * 1274126177u;
        return Rgb { std::uint8_t(x * 3 + (h & 15)), std::uint8_t(y * 2 + (h >> 8 & 31)), std::uint8_t((x + y) / 3) };
    });
    std::vector<std::uint8_t> discs(std::size_t { side } * side, 0);
    for (std::uint32_t i = 0; i < 30; ++i) {
        std::int32_t cx = std::int32_t(12 + i * 53 % 146), cy = std::int32_t(12 + i * 31 % 146);
        for (std::int32_t y = cy - 7; y <= cy + 7; ++y)
            for (std::int32_t x = cx - 7; x <= cx + 7; ++x)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= 49)
                    discs[std::size_t(y) * side + std::size_t(x)] = 1;
    }
    std::vector<std::uint8_t> band(std::size_t { side } * side, 0);
    for (std::uint32_t y = 0; y < side; ++y)
        for (std::uint32_t x = 0; x < side; ++x)
            band[std::size_t(y) * side + x] = std::abs(std::int32_t(x + y) - std::int32_t(side)) <= 30;
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> holes {
        { "square", rect_hole(side, side, 40, 35, 100, 100) },
        { "discs", discs },
        { "band", band },
    };
    for (const auto& [name, hole] : holes) {
        HealLevel level = level_from(image, hole);
        fill_holes_by_label(level);
        PatchSearchMaps maps = build_search_maps(level);
        ASSERT_GE(maps.targets.size(), 4u * 2048) << name;
        // Each target starts at a source of its own, spread over the picture.
        PatchField start { side, side, {} };
        for (std::size_t k = 0; k < maps.targets.size(); ++k) {
            std::uint32_t source = maps.valid_list[k * 7919 % maps.valid_list.size()];
            start.matches.push_back({ std::int32_t(source % side), std::int32_t(source / side), 0 });
        }
        struct Searched {
            std::vector<PatchMatch> matches;
            std::uint32_t next_word;
            std::vector<float> voted;
        };
        auto search = [&](unsigned threads) {
            PatchField field = start;
            ChaChaRng generator = make_heal_generator();
            SearchTeam team(threads);
            patchmatch_pass(level, field, maps, generator, false, FieldDistances::stale, team);
            patchmatch_pass(level, field, maps, generator, true, FieldDistances::current, team);
            HealLevel voted = level;
            vote_patches(voted, field, maps, false, &team);
            return Searched { field.matches, generator.next_u32(), voted.pixels };
        };
        const auto [alone, next_word, voted_alone] = search(1);
        std::size_t moved = 0;
        for (std::size_t k = 0; k < alone.size(); ++k)
            moved += alone[k].sx != start.matches[k].sx || alone[k].sy != start.matches[k].sy;
        EXPECT_GT(moved, alone.size() / 2) << name << ": the search barely moved";
        for (unsigned threads : { 2u, 3u, 4u }) {
            const auto [matches, word, voted] = search(threads);
            EXPECT_EQ(word, next_word) << name << ", " << threads << " threads";
            EXPECT_TRUE(voted == voted_alone) << name << ", " << threads << " threads";
            ASSERT_EQ(matches.size(), alone.size());
            std::size_t differ = 0;
            for (std::size_t k = 0; k < alone.size(); ++k)
                differ += matches[k].sx != alone[k].sx || matches[k].sy != alone[k].sy
                    || std::bit_cast<std::uint32_t>(matches[k].distance) != std::bit_cast<std::uint32_t>(alone[k].distance);
            EXPECT_EQ(differ, 0u) << name << ", " << threads << " threads";
        }
    }
}

TEST(VotePatches, FinalVoteTakesTheBestCoveringMatchFirstOnTies)
{
    // Two targets cover the hole pixel (10, 6); both point at sources of
    // different colours with equal distances: the first in list order wins.
    auto image = paint(24, 12, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x * 10), 0, 0 }; });
    HealLevel level = level_from(image, rect_hole(24, 12, 10, 6, 1, 1));
    PatchSearchMaps maps = build_search_maps(level);
    PatchField field { 24, 12, std::vector<PatchMatch>(maps.targets.size(), { 3, 3, 5.0f }) };
    // Every target copies (3 + dx, 3 + dy); give the target (11, 6) another source and the same distance.
    PatchMatch& other = field.matches[std::size_t(maps.target_slot[6 * 24 + 11])];
    other = { 4, 4, 5.0f };
    vote_patches(level, field, maps, true);
    // The first target in row order covering (10, 6) is (7, 3): offset (3, 3) → source pixel (6, 6), R = 60.
    EXPECT_EQ(level.pixels[(6 * 24 + 10) * 4], 60);

    // A strictly better later match wins.
    HealLevel again = level_from(image, rect_hole(24, 12, 10, 6, 1, 1));
    other = { 4, 4, 1.0f };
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
    PatchField field { 24, 12, std::vector<PatchMatch>(maps.targets.size(), { 6, 6, 0.0f }) };
    vote_patches(level, field, maps, false);
    EXPECT_FLOAT_EQ(level.pixels[(6 * 24 + 10) * 4], 60);
}

// The same vote where the sources left of column 6 have another label than
// the hole pixel: their votes are left out, and only then are labels read.
TEST(VotePatches, WeightedVoteTakesOnlyTheHolePixelsLabel)
{
    auto image = paint(24, 12, [](std::uint32_t x, std::uint32_t) { return Rgb { std::uint8_t(x * 10), 0, 0 }; });
    const struct {
        bool labelled;
        float mean;
    } cases[] = { { false, 60 }, { true, 75 } };
    for (const auto& c : cases) {
        HealLevel level = level_from(image, rect_hole(24, 12, 10, 6, 1, 1));
        if (c.labelled)
            for (std::uint32_t y = 0; y < 12; ++y)
                for (std::uint32_t x = 0; x < 6; ++x)
                    level.label[y * 24 + x] = 1;
        PatchSearchMaps maps = build_search_maps(level);
        EXPECT_EQ(maps.one_label, !c.labelled);
        // Target (tx, ty) puts the source (16 − tx, 12 − ty) at (10, 6): with
        // the labels, those of columns 6..9 alone.
        PatchField field { 24, 12, std::vector<PatchMatch>(maps.targets.size(), { 6, 6, 0.0f }) };
        vote_patches(level, field, maps, false);
        EXPECT_FLOAT_EQ(level.pixels[(6 * 24 + 10) * 4], c.mean) << (c.labelled ? "labelled" : "one label");
    }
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
