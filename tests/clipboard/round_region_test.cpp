// The clip popup's rounded outline: the rows of a rounded rectangle, and the
// outline given to the window from the shared record.

#include "clipboard/round_region.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <vector>

namespace orvane::clipboard {
namespace {

    using platform::ScreenRect;

    bool operator_eq(const ScreenRect& a, const ScreenRect& b)
    {
        return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
    }

    // Whether (x, y) lies inside any of the rows.
    bool covers(const std::vector<ScreenRect>& rows, int x, int y)
    {
        for (const auto& r : rows)
            if (x >= r.x && x < r.x + int(r.width) && y >= r.y && y < r.y + int(r.height))
                return true;
        return false;
    }

    TEST(RoundRegion, RowsOfARoundedRectangle)
    {
        struct Case {
            const char* what;
            int left, top, right, bottom, ellipse;
            std::size_t rows;
        };
        const Case cases[] = {
            { "square corners", 0, 0, 100, 50, 0, 1 },
            { "an ellipse under 2 px cuts nothing", 0, 0, 100, 50, 1, 1 },
            { "empty", 10, 10, 10, 40, 8, 0 },
            { "upside down", 0, 40, 10, 10, 8, 0 },
        };
        for (const auto& c : cases)
            EXPECT_EQ(round_rect_rows(c.left, c.top, c.right, c.bottom, c.ellipse).size(), c.rows) << c.what;

        auto rows = round_rect_rows(10, 20, 110, 70, 20);
        for (const auto& r : rows) {
            EXPECT_GE(r.x, 10);
            EXPECT_LE(r.x + int(r.width), 110);
            EXPECT_EQ(r.x - 10, 110 - (r.x + int(r.width))) << "both ends cut alike";
        }
        EXPECT_FALSE(covers(rows, 10, 20)) << "the corner pixel is cut";
        EXPECT_FALSE(covers(rows, 109, 69));
        EXPECT_TRUE(covers(rows, 20, 20)) << "the top edge past the radius";
        EXPECT_TRUE(covers(rows, 10, 30)) << "the left edge past the radius";
        EXPECT_TRUE(covers(rows, 60, 45));
        // Top and bottom mirror each other.
        ASSERT_FALSE(rows.empty());
        EXPECT_TRUE(operator_eq(rows.front(), ScreenRect { rows.back().x, 20, rows.back().width, rows.back().height }));

        auto capped = round_rect_rows(0, 0, 10, 10, 1000);
        EXPECT_FALSE(covers(capped, 0, 0));
        EXPECT_TRUE(covers(capped, 5, 5)) << "an ellipse larger than the rectangle makes a circle";
        EXPECT_TRUE(covers(capped, 5, 0));
    }

    TEST(RoundRegion, TheOutlineJoinsThePanelAndTheScaledTooltipOrShowsTheWholeWindow)
    {
        ClipPopupState state;
        std::optional<std::vector<ScreenRect>> area;
        bool called = false;
        auto set_area = [&](std::optional<std::span<const ScreenRect>> given) {
            called = true;
            area = given ? std::optional(std::vector<ScreenRect>(given->begin(), given->end())) : std::nullopt;
        };

        apply_clip_popup_round_region(state, set_area);
        EXPECT_TRUE(called);
        EXPECT_FALSE(area) << "no outline stored: the whole window";

        state.set_round_region({ .valid = true, .left = 0, .top = 0, .right = 339, .bottom = 479, .ellipse = 0 });
        apply_clip_popup_round_region(state, set_area);
        ASSERT_TRUE(area);
        ASSERT_EQ(area->size(), 1u);
        EXPECT_TRUE(operator_eq(area->front(), ScreenRect { 0, 0, 340, 480 })) << "right and bottom are inside";

        state.set_scale(1.5);
        // The page's hit rectangle: the tooltip's box (350, 20, 200 x 40)
        // grown by 30 px on every side, corners of radius 6.
        state.set_tip(clip_popup_tip_of({ .x = 320, .y = -10, .w = 260, .h = 100, .r = 6 }));
        apply_clip_popup_round_region(state, set_area);
        ASSERT_TRUE(area);
        EXPECT_TRUE(covers(*area, 535, 45)) << "the tooltip at 150 %";
        EXPECT_TRUE(covers(*area, 814, 74));
        EXPECT_FALSE(covers(*area, 825, 45)) << "nothing of the margin shows: without a compositor it is opaque";
        EXPECT_FALSE(covers(*area, 600, 25));
        EXPECT_FALSE(covers(*area, 600, 95));
        EXPECT_FALSE(covers(*area, 500, 45));
        EXPECT_FALSE(covers(*area, 525, 30)) << "the corner is cut by the tooltip's own radius";
        EXPECT_TRUE(covers(*area, 530, 38)) << "and no more than that";
        EXPECT_FALSE(covers(*area, 400, 200)) << "between the panel and the tooltip nothing shows";
    }

    TEST(RoundRegion, TheTooltipIsThePagesRectangleLessItsMargin)
    {
        struct Case {
            const char* what;
            commands::ClipRegionRect hit;
            ScreenRect box;
            double radius;
        };
        const double huge = std::numeric_limits<double>::infinity();
        const Case cases[] = {
            { "whole pixels", { .x = 320, .y = -10, .w = 260, .h = 100, .r = 6 }, { 350, 20, 200, 40 }, 6 },
            { "fractions covered outwards", { .x = 10.5, .y = 10.5, .w = 100.2, .h = 70, .r = 6 }, { 40, 40, 41, 11 }, 6 },
            { "no room left", { .x = 0, .y = 0, .w = 40, .h = 60, .r = 6 }, { 30, 30, 0, 0 }, 6 },
            { "sizes past every screen", { .x = 0, .y = 0, .w = huge, .h = -huge, .r = -3 }, { 30, 30, 1'000'000, 0 }, 0 },
        };
        for (const auto& c : cases) {
            const auto tip = clip_popup_tip_of(c.hit);
            EXPECT_TRUE(operator_eq(tip.box, c.box)) << c.what << ": " << tip.box.x << "," << tip.box.y << " " << tip.box.width << "x" << tip.box.height;
            EXPECT_EQ(tip.radius, c.radius) << c.what;
        }
    }

}
}
