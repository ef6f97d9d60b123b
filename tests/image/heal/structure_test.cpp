#include "image/heal/structure.h"

#include "heal_images_support.h"
#include "image/heal/pyramid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace orvane::image::heal {
namespace {

using testing::level_from;
using testing::paint;
using testing::rect_hole;
using testing::Rgb;

TEST(EdgePoints, GradientNonMaximumSuppressionAndFoldedAngle)
{
    struct Case {
        const char* name;
        Rgb left, rest;
        float magnitude;
        std::uint8_t polarity;
    };
    // 3 × 3: only the centre has a gradient. Grey steps keep the luma exact enough.
    const std::vector<Case> cases {
        { "dark to bright", { 0, 0, 0 }, { 100, 100, 100 }, 50, 1 },
        // atan2 gives 180 degrees, folded to 0, and the polarity stays 1.
        { "bright to dark", { 100, 100, 100 }, { 0, 0, 0 }, 50, 1 },
    };
    for (const Case& c : cases) {
        auto image = paint(3, 3, [&](std::uint32_t x, std::uint32_t) { return x == 0 ? c.left : c.rest; });
        std::vector<EdgePoint> points = find_edge_points(level_from(image, std::vector<std::uint8_t>(9, 0)));
        ASSERT_EQ(points.size(), 1u) << c.name;
        EXPECT_EQ(points[0].x, 1) << c.name;
        EXPECT_EQ(points[0].y, 1) << c.name;
        EXPECT_NEAR(points[0].magnitude, c.magnitude, 1e-3) << c.name;
        EXPECT_NEAR(points[0].angle, 0, 1e-3) << c.name;
        EXPECT_EQ(points[0].polarity, c.polarity) << c.name;
    }
    // A vertical step: angle 90, polarity 1 downwards to brighter, 0 upwards.
    auto down = paint(3, 3, [](std::uint32_t, std::uint32_t y) { return y == 0 ? Rgb { 0, 0, 0 } : Rgb { 100, 100, 100 }; });
    auto up = paint(3, 3, [](std::uint32_t, std::uint32_t y) { return y == 0 ? Rgb { 100, 100, 100 } : Rgb { 0, 0, 0 }; });
    auto d = find_edge_points(level_from(down, std::vector<std::uint8_t>(9, 0)));
    auto u = find_edge_points(level_from(up, std::vector<std::uint8_t>(9, 0)));
    ASSERT_EQ(d.size(), 1u);
    ASSERT_EQ(u.size(), 1u);
    EXPECT_NEAR(d[0].angle, 90, 1e-3);
    EXPECT_EQ(d[0].polarity, 1);
    EXPECT_NEAR(u[0].angle, 90, 1e-3);
    EXPECT_EQ(u[0].polarity, 0);
    // A weak step (magnitude 23.5) and a step touching a hole give nothing.
    auto weak = paint(3, 3, [](std::uint32_t x, std::uint32_t) { return x == 0 ? Rgb { 0, 0, 0 } : Rgb { 47, 47, 47 }; });
    EXPECT_TRUE(find_edge_points(level_from(weak, std::vector<std::uint8_t>(9, 0))).empty());
    auto strong = paint(3, 3, [](std::uint32_t x, std::uint32_t) { return x == 0 ? Rgb { 0, 0, 0 } : Rgb { 100, 100, 100 }; });
    EXPECT_TRUE(find_edge_points(level_from(strong, { 0, 0, 0, 0, 0, 1, 0, 0, 0 })).empty());
}

TEST(EdgePoints, SuppressesTheWeakerFlankOfARamp)
{
    // Luma 0, 0, 60, 100, 100 across: the gradient is 30 at x = 1, 50 at x = 2, 20 at x = 3.
    const std::uint8_t row[5] = { 0, 0, 60, 100, 100 };
    auto image = paint(5, 3, [&](std::uint32_t x, std::uint32_t) { return Rgb { row[x], row[x], row[x] }; });
    auto points = find_edge_points(level_from(image, std::vector<std::uint8_t>(15, 0)));
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].x, 2);
}

// 100 × 100, hole 20 × 20 in the middle.
std::vector<std::uint8_t> middle_hole()
{
    return rect_hole(100, 100, 40, 40, 20, 20);
}

TEST(FindStructures, AHorizontalBorderGivesOneEdgeThatSplitsTheLabels)
{
    auto image = paint(100, 100, [](std::uint32_t, std::uint32_t y) { return y < 50 ? Rgb { 40, 40, 40 } : Rgb { 200, 200, 200 }; });
    HealLevel level0 = level_from(image, middle_hole());
    auto structures = find_structures(level0);
    ASSERT_EQ(structures.size(), 1u);
    EXPECT_EQ(structures[0].kind, StructureKind::edge);
    EXPECT_NEAR(structures[0].cos, 0, 1e-6);
    EXPECT_NEAR(structures[0].sin, 1, 1e-6);
    EXPECT_GE(structures[0].rho, 49);
    EXPECT_LE(structures[0].rho, 50);

    std::vector<HealLevel> levels;
    levels.push_back(level0);
    levels.push_back(downsample_level(levels[0]));
    label_levels(levels, structures);
    for (std::size_t n = 0; n < levels.size(); ++n) {
        const HealLevel& l = levels[n];
        std::uint32_t mid = l.width / 2;
        EXPECT_EQ(l.label[mid], 0) << "top, level " << n;
        EXPECT_EQ(l.label[std::size_t { l.height - 1 } * l.width + mid], 1) << "bottom, level " << n;
        EXPECT_EQ(l.near[mid], 0) << "top, level " << n;
        EXPECT_EQ(l.near[std::size_t { l.height / 2 } * l.width + mid], 1) << "on the border, level " << n;
    }
}

TEST(FindStructures, ADarkBarGivesOneStripeLyingOrStanding)
{
    auto bar = paint(100, 100, [](std::uint32_t, std::uint32_t y) {
        return y >= 47 && y < 53 ? Rgb { 30, 30, 30 } : Rgb { 220, 220, 220 };
    });
    auto stripes = find_structures(level_from(bar, middle_hole()));
    ASSERT_EQ(stripes.size(), 1u);
    EXPECT_EQ(stripes[0].kind, StructureKind::stripe);
    EXPECT_NEAR(stripes[0].rho, 49.5f, 1.0f);
    EXPECT_GE(stripes[0].half_width, 4.0f);

    // A vertical bar: both borders have polarity 1 at angle 0 (atan2 gives 180
    // and 0 degrees), but the right one is also found at 179 degrees with ρ of
    // the opposite sign, and in that flipped form the two pair into the stripe.
    auto vertical = paint(100, 100, [](std::uint32_t x, std::uint32_t) {
        return x >= 47 && x < 53 ? Rgb { 30, 30, 30 } : Rgb { 220, 220, 220 };
    });
    auto flipped = find_structures(level_from(vertical, middle_hole()));
    ASSERT_EQ(flipped.size(), 1u);
    EXPECT_EQ(flipped[0].kind, StructureKind::stripe);
    EXPECT_NEAR(flipped[0].rho, 49.5f, 1.0f);
}

TEST(FindStructures, NoneWithoutEnoughEdgesOrAwayFromTheHoleOrOnSmallImages)
{
    auto flat = paint(100, 100, [](std::uint32_t, std::uint32_t) { return Rgb { 90, 90, 90 }; });
    EXPECT_TRUE(find_structures(level_from(flat, middle_hole())).empty());
    // A border at y = 10, more than 6 pixels from a hole at 40..59.
    auto far = paint(100, 100, [](std::uint32_t, std::uint32_t y) { return y < 10 ? Rgb { 40, 40, 40 } : Rgb { 200, 200, 200 }; });
    EXPECT_TRUE(find_structures(level_from(far, middle_hole())).empty());
    auto narrow = paint(23, 400, [](std::uint32_t, std::uint32_t y) { return y < 200 ? Rgb { 40, 40, 40 } : Rgb { 200, 200, 200 }; });
    EXPECT_TRUE(find_structures(level_from(narrow, rect_hole(23, 400, 5, 190, 10, 20))).empty());
}

// A line touches the hole when one of its edge points lies within six
// pixels (chessboard) of a hole pixel: a vertical border that ends above the
// hole, its line running on through it, is found while its last points are
// six rows above the hole's first row, and not from seven.
TEST(FindLines, ALineTouchesTheHoleWithinSixPixels)
{
    auto ending_at = [](std::uint32_t end) {
        return paint(100, 100, [end](std::uint32_t x, std::uint32_t y) {
            return x < 50 && y < end ? Rgb { 40, 40, 40 } : Rgb { 200, 200, 200 };
        });
    };
    auto last_vertical_row = [](const std::vector<EdgePoint>& points) {
        std::int32_t last = -1;
        for (const EdgePoint& p : points)
            if (p.angle < 1 || p.angle > 179)
                last = std::max(last, p.y);
        return last;
    };
    std::set<std::int32_t> gaps;
    for (std::uint32_t end = 28; end <= 38; ++end) {
        HealLevel level = level_from(ending_at(end), middle_hole());
        std::vector<EdgePoint> points = find_edge_points(level);
        const std::int32_t gap = 40 - last_vertical_row(points);
        gaps.insert(gap);
        const auto lines = find_lines(level, points);
        const bool vertical = std::any_of(lines.begin(), lines.end(), [](const HealLine& l) { return l.angle == 0; });
        EXPECT_EQ(vertical, gap <= 6) << "the border's last point " << gap << " rows above the hole";
    }
    EXPECT_TRUE(gaps.contains(6) && gaps.contains(7)) << "both sides of the reach are tried";
}

TEST(StructuresFromLines, PairsStripesAndKeepsStrongEdges)
{
    auto line = [](unsigned angle, std::int32_t rho, std::uint8_t polarity, unsigned support) {
        return HealLine { angle, rho, 80.0f, -50, 50, polarity, support };
    };
    struct Case {
        const char* name;
        std::vector<HealLine> lines;
        std::vector<StructureKind> kinds;
    };
    const std::vector<Case> cases {
        { "opposite borders 6 apart", { line(90, 47, 0, 60), line(90, 53, 1, 60) }, { StructureKind::stripe } },
        { "2 apart: two edges", { line(90, 47, 0, 60), line(90, 49, 1, 60) }, { StructureKind::edge, StructureKind::edge } },
        { "15 apart: two edges", { line(90, 40, 0, 60), line(90, 55, 1, 60) }, { StructureKind::edge, StructureKind::edge } },
        { "same polarity: two edges", { line(90, 47, 1, 60), line(90, 53, 1, 60) }, { StructureKind::edge, StructureKind::edge } },
        // Flipped representation: 0 and 179 degrees, rho of opposite sign.
        { "flipped pair", { line(0, 47, 1, 60), line(179, -53, 1, 60) }, { StructureKind::stripe } },
        { "pair with support 39 is used up", { line(90, 47, 0, 60), line(90, 53, 1, 39) }, {} },
        { "weak lone line", { line(90, 47, 0, 39) }, {} },
        { "weak line beside a three times stronger one", { line(90, 20, 0, 20), line(92, 80, 0, 60) },
            { StructureKind::edge, StructureKind::edge } },
    };
    for (const Case& c : cases) {
        std::vector<StructureKind> kinds;
        for (const HealStructure& s : structures_from_lines(c.lines))
            kinds.push_back(s.kind);
        EXPECT_EQ(kinds, c.kinds) << c.name;
    }
    auto dominated = structures_from_lines({ line(90, 20, 0, 20), line(92, 80, 0, 60) });
    ASSERT_EQ(dominated.size(), 2u);
    EXPECT_EQ(dominated[0].margin, std::numeric_limits<float>::max());
    EXPECT_EQ(dominated[1].margin, 140.0f);
    std::vector<HealLine> many;
    for (int i = 0; i < 10; ++i)
        many.push_back(line(10 * i, 10 * i, 0, 50));
    EXPECT_EQ(structures_from_lines(many).size(), 6u);
}

TEST(LabelLevels, ActsOnlyWithinTheExtentAndBandsByLevel)
{
    HealStructure edge;
    edge.kind = StructureKind::edge;
    edge.cos = 0;
    edge.sin = 1;
    edge.rho = 5;
    edge.t_min = 0;
    edge.t_max = 3;
    edge.margin = 1;
    std::vector<HealLevel> levels { make_level(10, 10), make_level(5, 5) };
    label_levels(levels, { edge });
    // t = −X for this angle, so only columns with X ≤ 1 lie within [t_min − 1, t_max + 1].
    auto at = [&](std::size_t n, std::uint32_t x, std::uint32_t y) { return levels[n].label[y * levels[n].width + x]; };
    auto near = [&](std::size_t n, std::uint32_t x, std::uint32_t y) { return levels[n].near[y * levels[n].width + x]; };
    EXPECT_EQ(at(0, 0, 9), 1);
    EXPECT_EQ(at(0, 1, 9), 1);
    EXPECT_EQ(at(0, 2, 9), 0) << "beyond the extent";
    EXPECT_EQ(at(0, 0, 5), 1);
    EXPECT_EQ(at(0, 0, 4), 0);
    EXPECT_EQ(near(0, 0, 3), 1);
    EXPECT_EQ(near(0, 0, 2), 0);
    EXPECT_EQ(at(0, 9, 9), 0) << "beyond the extent";
    EXPECT_EQ(near(0, 9, 5), 0) << "beyond the extent";
    // Level 1: the pixel (0, 3) stands for (0.5, 6.5): below the edge, and near with band 2.
    EXPECT_EQ(at(1, 0, 3), 1);
    EXPECT_EQ(near(1, 0, 3), 1);
    EXPECT_EQ(near(1, 0, 4), 0);
}

}
}
