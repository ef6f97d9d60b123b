#include <gtest/gtest.h>

#include "scroll/capture_geometry.h"

namespace orvane::scroll {
namespace {

    TEST(PillCorner, ExactTwoLetterWordsOnly)
    {
        struct Case {
            std::optional<std::string_view> text;
            PillCorner corner;
        };
        for (Case c : {
                 Case { "tl", { false, false } },
                 Case { "tr", { true, false } },
                 Case { "bl", { false, true } },
                 Case { "br", { true, true } },
                 Case { "TL", { true, true } },
                 Case { "b", { true, true } },
                 Case { "bottom", { true, true } },
                 Case { std::nullopt, { true, true } },
             })
            EXPECT_EQ(pill_corner(c.text), c.corner) << c.text.value_or("(absent)");
    }

    TEST(HeightCap, AboutAHundredTwentyMillionPixels)
    {
        EXPECT_EQ(height_cap(500), 60'000u);
        EXPECT_EQ(height_cap(20'000), 10'000u);
        EXPECT_EQ(height_cap(4'000), 30'000u);
        EXPECT_EQ(height_cap(0), 60'000u);
    }

    TEST(TargetPoints, CentreInsetsAndUpperPoint)
    {
        auto points = target_points({ 100, 200, 1000, 500 });
        EXPECT_EQ(points[0], (ScreenPoint { 600, 450 }));
        EXPECT_EQ(points[1], (ScreenPoint { 1000, 450 }));
        EXPECT_EQ(points[2], (ScreenPoint { 200, 450 }));
        EXPECT_EQ(points[3], (ScreenPoint { 600, 300 }));
        // A narrow region: the inset is at least 24, at most half the width.
        EXPECT_EQ(target_points({ 0, 0, 30, 100 })[1], (ScreenPoint { 15, 50 }));
        EXPECT_EQ(edge_point({ 100, 200, 1000, 500 }), (ScreenPoint { 1097, 450 }));
        EXPECT_EQ(edge_point({ 100, 200, 2, 500 }), (ScreenPoint { 100, 450 }));
    }

    TEST(ParkPoint, OutsideTheRegionWhereTheScreenAllows)
    {
        ScreenSize screen { 1920, 1080 };
        EXPECT_EQ(park_point({ 100, 100, 400, 300 }, screen), (ScreenPoint { 300, 416 }));
        EXPECT_EQ(park_point({ 100, 700, 400, 380 }, screen), (ScreenPoint { 300, 684 }));
        EXPECT_EQ(park_point({ 0, 0, 1000, 1080 }, screen), (ScreenPoint { 1016, 540 }));
        EXPECT_EQ(park_point({ 0, 0, 1920, 1080 }, screen), (ScreenPoint { 1918, 1078 }));
    }

    TEST(PlacePill, BesideTheRegionElseInTheCorner)
    {
        Region monitor { 0, 0, 1920, 1080 };
        ScreenSize pill { 340, 150 };
        struct Case {
            Region region;
            PillCorner corner;
            PillPlace place;
        };
        for (Case c : {
                 // Below, right-aligned with the region.
                 Case { { 400, 200, 800, 500 }, { true, true }, { 860, 712, "end", "start" } },
                 // Touching the bottom of the screen: above it.
                 Case { { 400, 300, 800, 780 }, { true, true }, { 860, 138, "end", "end" } },
                 // Top-left asked, room above.
                 Case { { 400, 300, 800, 500 }, { false, false }, { 400, 138, "start", "end" } },
                 // The whole monitor: inside its chosen corner.
                 Case { { 0, 0, 1920, 1080 }, { true, true }, { 1568, 918, "end", "end" } },
                 Case { { 0, 0, 1920, 1080 }, { false, false }, { 12, 12, "start", "start" } },
                 // Full height, room on the right only.
                 Case { { 0, 0, 1400, 1080 }, { true, true }, { 1412, 930, "start", "end" } },
             })
            EXPECT_EQ(place_pill(c.region, c.corner, monitor, pill), c.place)
                << c.region.x << "," << c.region.y << " " << c.region.width << "x" << c.region.height;
    }

    TEST(PillMonitor, TheMonitorUnderTheCentre)
    {
        std::vector<Region> monitors { { -1920, 0, 1920, 1080 }, { 0, 0, 2560, 1440 } };
        EXPECT_EQ(pill_monitor({ -1820, 100, 400, 300 }, monitors, {}), monitors[0]);
        EXPECT_EQ(pill_monitor({ 100, 100, 400, 300 }, monitors, {}), monitors[1]);
        EXPECT_EQ(pill_monitor({ 5000, 100, 400, 300 }, monitors, ScreenSize { 4480, 1440 }), (Region { 0, 0, 4480, 1440 }));
        EXPECT_EQ(pill_monitor({ 5000, 100, 400, 300 }, {}, {}), (Region { 0, 0, 1920, 1080 }));
    }

}
}
