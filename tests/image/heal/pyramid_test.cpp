#include "image/heal/pyramid.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace orvane::image::heal {
namespace {

using Rgba = std::array<float, 4>;

HealLevel level_of(std::uint32_t w, std::uint32_t h, const std::vector<Rgba>& pixels, std::vector<std::uint8_t> hole,
    std::vector<std::uint8_t> label = {}, std::vector<std::uint8_t> near = {})
{
    HealLevel level = make_level(w, h);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        for (int c = 0; c < 4; ++c)
            level.pixels[i * 4 + c] = pixels[i][c];
    level.hole = std::move(hole);
    if (!label.empty())
        level.label = std::move(label);
    if (!near.empty())
        level.near = std::move(near);
    return level;
}

Rgba pixel(const HealLevel& level, std::size_t i)
{
    return { level.pixels[i * 4], level.pixels[i * 4 + 1], level.pixels[i * 4 + 2], level.pixels[i * 4 + 3] };
}

std::vector<Rgba> pixels(const HealLevel& level)
{
    std::vector<Rgba> out;
    for (std::size_t i = 0; i < level.size(); ++i)
        out.push_back(pixel(level, i));
    return out;
}

// R = 10·i, G = 2·i, B = 255 − i, A = 255 for pixel i of a row-major level.
std::vector<Rgba> ramp(std::size_t n)
{
    std::vector<Rgba> out;
    for (std::size_t i = 0; i < n; ++i) {
        auto f = static_cast<float>(i);
        out.push_back({ 10 * f, 2 * f, 255 - f, 255 });
    }
    return out;
}

TEST(DownsampleLevel, AveragesKnownPixelsOfEachBlockAndHalvesRoundingUp)
{
    // 3 × 3 with holes at (0,0) and (1,1).
    HealLevel fine = level_of(3, 3, ramp(9), { 1, 0, 0, 0, 1, 0, 0, 0, 0 });
    HealLevel coarse = downsample_level(fine);
    ASSERT_EQ(coarse.width, 2u);
    ASSERT_EQ(coarse.height, 2u);
    std::vector<Rgba> expected { { 20, 4, 253, 255 }, { 35, 7, 251.5f, 255 }, { 65, 13, 248.5f, 255 }, { 80, 16, 247, 255 } };
    EXPECT_EQ(pixels(coarse), expected);
    EXPECT_EQ(coarse.hole, (std::vector<std::uint8_t> { 0, 0, 0, 0 }));

    // A block of holes only: the mean of all four, and a hole itself.
    HealLevel holes = level_of(2, 2, ramp(4), { 1, 1, 1, 1 });
    HealLevel one = downsample_level(holes);
    EXPECT_EQ(pixels(one), (std::vector<Rgba> { { 15, 3, 253.5f, 255 } }));
    EXPECT_EQ(one.hole, (std::vector<std::uint8_t> { 1 }));

    // 1 × 1 stays 1 × 1; 5 × 3 gives 3 × 2 whose (2, 1) is the fine (4, 2) alone.
    EXPECT_EQ(pixels(downsample_level(level_of(1, 1, ramp(1), { 0 }))), ramp(1));
    HealLevel wide = downsample_level(level_of(5, 3, ramp(15), std::vector<std::uint8_t>(15, 0)));
    ASSERT_EQ(wide.width, 3u);
    ASSERT_EQ(wide.height, 2u);
    EXPECT_EQ(pixel(wide, 5), ramp(15)[14]);
}

TEST(RefineCoarseLevels, PrefersSameLabelNotNearThenSameLabelThenAll)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> fine_hole, fine_label, fine_near;
        std::uint8_t coarse_hole;
        Rgba expected;
    };
    // Fine 2 × 2 ramp: R = 0, 10, 20, 30. The coarse pixel has label 1 and starts at 99.
    const std::vector<Case> cases {
        { "same label, not near", { 0, 0, 0, 0 }, { 1, 1, 0, 1 }, { 0, 1, 0, 0 }, 0, { 15, 3, 253.5f, 255 } },
        { "same label, all near", { 0, 0, 0, 0 }, { 1, 0, 0, 1 }, { 1, 0, 0, 1 }, 0, { 15, 3, 253.5f, 255 } },
        { "no same label", { 0, 0, 0, 1 }, { 0, 0, 0, 1 }, { 0, 0, 0, 0 }, 0, { 10, 2, 254, 255 } },
        { "no known fine pixel", { 1, 1, 1, 1 }, { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, 0, { 99, 99, 99, 99 } },
        { "coarse hole untouched", { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 0, 0, 0, 0 }, 1, { 99, 99, 99, 99 } },
    };
    for (const Case& c : cases) {
        std::vector<HealLevel> pyramid;
        pyramid.push_back(level_of(2, 2, ramp(4), c.fine_hole, c.fine_label, c.fine_near));
        pyramid.push_back(level_of(1, 1, { { 99, 99, 99, 99 } }, { c.coarse_hole }, { 1 }));
        refine_coarse_levels(pyramid);
        EXPECT_EQ(pixel(pyramid[1], 0), c.expected) << c.name;
    }
}

TEST(UpsampleHoles, BilinearBySameLabelCornersElsePlain)
{
    // Coarse 2 × 2 with R = 0, 16, 32, 48; the fine pixel (1, 1) of 4 × 4 sits at
    // coarse (0.25, 0.25): weights 9/16, 3/16, 3/16, 1/16.
    HealLevel coarse = level_of(2, 2, { { 0, 0, 0, 0 }, { 16, 0, 0, 0 }, { 32, 0, 0, 0 }, { 48, 0, 0, 0 } }, { 0, 0, 0, 0 });
    struct Case {
        const char* name;
        std::vector<std::uint8_t> coarse_label;
        float expected_red;
    };
    const std::vector<Case> cases {
        { "all corners share the label", { 0, 0, 0, 0 }, 12 },
        { "only the nearest corner does", { 0, 1, 1, 1 }, 0 },
        { "two corners do", { 1, 0, 1, 0 }, 24 },
        { "no corner does: plain bilinear", { 1, 1, 1, 1 }, 12 },
    };
    for (const Case& c : cases) {
        coarse.label = c.coarse_label;
        std::vector<std::uint8_t> hole(16, 0);
        hole[5] = 1;
        HealLevel fine = level_of(4, 4, std::vector<Rgba>(16, { 7, 7, 7, 7 }), hole);
        upsample_holes(coarse, fine);
        EXPECT_FLOAT_EQ(fine.pixels[5 * 4], c.expected_red) << c.name;
        EXPECT_EQ(fine.pixels[4 * 4], 7) << c.name << ": a known pixel changed";
    }
    // The first fine row and column clamp to the coarse edge: (0, 0) is corner (0, 0).
    std::vector<std::uint8_t> hole(16, 0);
    hole[0] = 1;
    coarse.label = { 0, 0, 0, 0 };
    HealLevel fine = level_of(4, 4, std::vector<Rgba>(16, { 7, 7, 7, 7 }), hole);
    upsample_holes(coarse, fine);
    EXPECT_EQ(fine.pixels[0], 0);
}

TEST(FillHolesByLabel, TakesTheBorderMeanOfTheHolesLabel)
{
    // 3 × 3 with the centre a hole; its four-neighbour border holds R = 10, 30, 50, 70.
    std::vector<Rgba> px(9, { 200, 200, 200, 200 });
    px[1] = { 10, 0, 0, 255 };
    px[3] = { 30, 0, 0, 255 };
    px[5] = { 50, 0, 0, 255 };
    px[7] = { 70, 0, 0, 255 };
    std::vector<std::uint8_t> hole { 0, 0, 0, 0, 1, 0, 0, 0, 0 };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> label, near;
        float expected_red;
    };
    const std::vector<Case> cases {
        { "plain border", std::vector<std::uint8_t>(9, 0), std::vector<std::uint8_t>(9, 0), 40 },
        { "only its own label", { 0, 1, 0, 1, 1, 0, 0, 0, 0 }, std::vector<std::uint8_t>(9, 0), 20 },
        { "plain before near", std::vector<std::uint8_t>(9, 0), { 0, 1, 0, 1, 0, 0, 0, 0, 0 }, 60 },
        { "near when no plain", std::vector<std::uint8_t>(9, 0), { 0, 1, 0, 1, 0, 1, 0, 1, 0 }, 40 },
        // Label 2 has no border at all: the global plain mean.
        { "global for a label without border", { 0, 0, 0, 0, 2, 0, 0, 0, 0 }, std::vector<std::uint8_t>(9, 0), 40 },
        // Every border pixel near and of another label: all known pixels.
        { "all known pixels", { 0, 0, 0, 0, 2, 0, 0, 0, 0 }, { 0, 1, 0, 1, 0, 1, 0, 1, 0 }, 120 },
    };
    for (const Case& c : cases) {
        HealLevel level = level_of(3, 3, px, hole, c.label, c.near);
        fill_holes_by_label(level);
        EXPECT_EQ(level.pixels[4 * 4], c.expected_red) << c.name;
        EXPECT_EQ(level.pixels[0], 200) << c.name;
    }
    HealLevel nothing_known = level_of(1, 1, { { 1, 2, 3, 4 } }, { 1 });
    fill_holes_by_label(nothing_known);
    EXPECT_EQ(pixel(nothing_known, 0), (Rgba { 128, 128, 128, 255 }));
}

TEST(DiffuseHoles, AlternatesDirectionAndSeesItsOwnWrites)
{
    // A row [0, hole, hole, 90]: pass 0 forward gives 0, 45; pass 1 backward
    // gives 45 then (0 + 45) / 2.
    HealLevel row = level_of(4, 1, { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 90, 90, 90, 90 } }, { 0, 1, 1, 0 });
    diffuse_holes(row, 1);
    EXPECT_EQ(row.pixels[4], 0);
    EXPECT_EQ(row.pixels[8], 45);
    diffuse_holes(row, 0);
    EXPECT_EQ(row.pixels[8], 45);
    HealLevel two = level_of(4, 1, { { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 0, 0, 0, 0 }, { 90, 90, 90, 90 } }, { 0, 1, 1, 0 });
    diffuse_holes(two, 2);
    EXPECT_EQ(two.pixels[4], 22.5f);
    EXPECT_EQ(two.pixels[8], 45);
}

TEST(DiffusePixel, CountsSameLabelNeighboursThatAreHolesOrTrusted)
{
    // 3 × 3, centre a hole at 5; neighbours R = 10 (up), 20 (left), 30 (right), 40 (down).
    std::vector<Rgba> px(9, { 0, 0, 0, 0 });
    px[4] = { 5, 5, 5, 5 };
    px[1] = { 10, 0, 0, 0 };
    px[3] = { 20, 0, 0, 0 };
    px[5] = { 30, 0, 0, 0 };
    px[7] = { 40, 0, 0, 0 };
    struct Case {
        const char* name;
        std::vector<std::uint8_t> hole, label, near;
        float expected_red;
    };
    const std::vector<Case> cases {
        { "all four", { 0, 0, 0, 0, 1, 0, 0, 0, 0 }, std::vector<std::uint8_t>(9, 0), std::vector<std::uint8_t>(9, 0), 25 },
        { "a near known neighbour is left out", { 0, 0, 0, 0, 1, 0, 0, 0, 0 }, std::vector<std::uint8_t>(9, 0),
            { 0, 0, 0, 0, 0, 0, 0, 1, 0 }, 20 },
        { "a near hole neighbour counts", { 0, 0, 0, 0, 1, 0, 0, 1, 0 }, std::vector<std::uint8_t>(9, 0),
            { 0, 0, 0, 0, 0, 0, 0, 1, 0 }, 25 },
        { "other labels are left out", { 0, 0, 0, 0, 1, 0, 0, 0, 0 }, { 0, 1, 0, 1, 0, 0, 0, 0, 0 },
            std::vector<std::uint8_t>(9, 0), 35 },
        { "no neighbour counts: unchanged", { 0, 0, 0, 0, 1, 0, 0, 0, 0 }, { 0, 1, 0, 1, 0, 1, 0, 1, 0 },
            std::vector<std::uint8_t>(9, 0), 5 },
    };
    for (const Case& c : cases) {
        HealLevel level = level_of(3, 3, px, c.hole, c.label, c.near);
        diffuse_pixel(level, 4);
        EXPECT_EQ(level.pixels[4 * 4], c.expected_red) << c.name;
    }
}

}
}
