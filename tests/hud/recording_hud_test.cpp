#include "hud/module.h"
#include "hud/recording_hud.h"
#include "hud/video_topmost.h"

#include <gtest/gtest.h>

#include <cmath>

namespace orvane::hud {
namespace {

    TEST(HudFitRect, WidensToTheClampedRequestKeepingTheRightEdgeInsideTheWorkArea)
    {
        struct Row {
            const char* name;
            PlaceRect now;
            double css;
            double scale;
            std::int32_t work_left, work_right;
            std::optional<PlaceRect> fitted;
        };
        const PlaceRect hud { 1000, 900, 440, 56 };
        const Row rows[] = {
            { "grows leftwards from the right edge", hud, 600, 1.0, 0, 1920, PlaceRect { 840, 900, 600, 56 } },
            { "2000 is taken as 880", hud, 2000, 1.0, 0, 1920, PlaceRect { 560, 900, 880, 56 } },
            { "100 is taken as 440: no growth", hud, 100, 1.0, 0, 1920, std::nullopt },
            { "one pixel more is no growth", hud, 441, 1.0, 0, 1920, std::nullopt },
            { "two pixels more grow", hud, 442, 1.0, 0, 1920, PlaceRect { 998, 900, 442, 56 } },
            { "NaN does nothing", hud, std::nan(""), 1.0, 0, 1920, std::nullopt },
            { "the scale multiplies", { 1000, 900, 880, 112 }, 500, 2.0, 0, 3840, PlaceRect { 880, 900, 1000, 112 } },
            // Near the work area's left edge: the left stops at work left + gap,
            // and the width is cut to the work width less two gaps.
            { "the left edge stops at the gap", { 100, 900, 440, 56 }, 880, 1.0, 0, 1920, PlaceRect { 12, 900, 880, 56 } },
            { "a narrow work area cuts the width", { 100, 900, 440, 56 }, 880, 1.0, 0, 700, PlaceRect { 12, 900, 676, 56 } },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(hud_fit_rect(row.now, row.css, row.scale, row.work_left, row.work_right), row.fitted);
        }
    }

    // A 1280 px monitor and a 640 px one right of it, with a 30 px panel
    // along A's bottom, and a 2x one further right.
    const std::vector<MonitorGeom> desk {
        { { 0, 0, 1280, 720 }, { 0, 0, 1280, 690 }, 1.0 },
        { { 1280, 0, 640, 720 }, { 1280, 0, 640, 720 }, 1.0 },
        { { 1920, 0, 1920, 1080 }, { 1920, 0, 1920, 1080 }, 2.0 },
    };

    TEST(HudFitOnMonitors, KeepsTheRightEdgeInsideTheWorkAreaOfTheMonitorTheHudIsOn)
    {
        struct Row {
            const char* name;
            PlaceRect now;
            double css;
            std::optional<PlaceRect> fitted;
        };
        const Row rows[] = {
            { "below a region on A", { 160, 412, 440, 56 }, 520, PlaceRect { 80, 412, 520, 56 } },
            // On another monitor than the recorded one: that monitor's edges hold.
            { "on B, right of a region on A", { 1292, 652, 440, 56 }, 600, PlaceRect { 1292, 652, 600, 56 } },
            { "on A, left of a region on B", { 828, 652, 440, 56 }, 600, PlaceRect { 668, 652, 600, 56 } },
            { "at B's right edge", { 1468, 100, 440, 56 }, 600, PlaceRect { 1308, 100, 600, 56 } },
            { "at A's left edge", { 12, 412, 440, 56 }, 600, PlaceRect { 12, 412, 600, 56 } },
            { "wider than B has room for", { 1292, 652, 440, 56 }, 880, PlaceRect { 1292, 652, 616, 56 } },
            { "the scale of the HUD's monitor", { 2500, 100, 880, 112 }, 500, PlaceRect { 2380, 100, 1000, 112 } },
            { "off every monitor: the right edge stays", { 4000, 100, 440, 56 }, 600, PlaceRect { 3840, 100, 600, 56 } },
            { "no wider than now", { 1292, 652, 600, 56 }, 500, std::nullopt },
            { "NaN", { 1292, 652, 440, 56 }, std::nan(""), std::nullopt },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(hud_fit_on_monitors(row.now, row.css, desk), row.fitted);
        }
    }

    TEST(ShownSpot, HoldsTheHudToTheMonitorItWasShownOnForAnyWidth)
    {
        struct Row {
            const char* name;
            PlaceRect shown;
            ShownSpot spot;
            std::int32_t width;
            std::int32_t left;
        };
        const Row rows[] = {
            { "below a region on A, as shown", { 160, 412, 440, 56 }, { 0, 1280, 600, 412, 12 }, 440, 160 },
            { "below a region on A, widened", { 160, 412, 440, 56 }, { 0, 1280, 600, 412, 12 }, 520, 80 },
            // The spot on B right of a recording of all of A stays on B.
            { "on B, as shown", { 1292, 652, 440, 56 }, { 1280, 1920, 1732, 652, 12 }, 440, 1292 },
            { "on B, widened", { 1292, 652, 440, 56 }, { 1280, 1920, 1732, 652, 12 }, 600, 1292 },
            { "on the 2x monitor", { 2000, 900, 880, 112 }, { 1920, 3840, 2880, 900, 24 }, 880, 2000 },
            { "off every monitor: the region's", { 5000, 100, 440, 56 }, { 0, 1280, 5440, 100, 12 }, 440, 828 },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            auto spot = shown_spot(row.shown, desk, desk[0]);
            EXPECT_EQ(spot, row.spot);
            EXPECT_EQ(spot.left_for(row.width), row.left);
        }
    }

    TEST(KeepRightEdge, KeepsTheRightEdgeUnlessTheWorkAreaCutsIt)
    {
        struct Row {
            std::int32_t right, width, work_left, work_right, x;
        };
        const Row rows[] = {
            { 600, 440, 0, 1280, 160 }, // as placed
            { 600, 460, 0, 1280, 140 }, // wider: grows leftwards
            { 300, 440, 0, 1280, 12 }, // the left edge stops at the gap
            { 1280, 440, 0, 1280, 828 }, // the right edge comes in by the gap
            { 600, 1300, 0, 1280, 0 }, // wider than the work area: its left edge
        };
        for (const auto& row : rows)
            EXPECT_EQ(keep_right_edge(row.right, row.width, 12, row.work_left, row.work_right), row.x) << row.right << " " << row.width;
    }

    TEST(MonitorGeometry, EachMonitorGetsItsShareOfTheWorkArea)
    {
        std::vector<platform::Monitor> monitors { { { 0, 0, 1280, 720 }, true, "A" }, { { 1280, 0, 640, 720 }, false, "B" } };
        // A panel along the top of the whole desktop and one on A's bottom edge only.
        auto geometry = monitor_geometry(monitors, platform::ScreenRect { 0, 30, 1920, 650 });
        ASSERT_EQ(geometry.size(), 2u);
        EXPECT_EQ(geometry[0].rect, (PlaceRect { 0, 0, 1280, 720 }));
        EXPECT_EQ(geometry[0].work, (PlaceRect { 0, 30, 1280, 650 }));
        EXPECT_EQ(geometry[1].work, (PlaceRect { 1280, 30, 640, 650 }));
        // No work area published: the whole monitor.
        EXPECT_EQ(monitor_geometry(monitors, std::nullopt)[1].work, (PlaceRect { 1280, 0, 640, 720 }));
        // A work area that misses a monitor leaves that monitor whole.
        EXPECT_EQ(monitor_geometry(monitors, platform::ScreenRect { 0, 0, 1280, 720 })[1].work, (PlaceRect { 1280, 0, 640, 720 }));
    }

    TEST(MonitorUnder, ThePointsMonitorElseTheFirst)
    {
        std::vector<platform::Monitor> monitors { { { 0, 0, 1280, 720 }, true, "A" }, { { 1280, 0, 640, 720 }, false, "B" } };
        EXPECT_EQ(monitor_under(monitors, { 10, 10 }), 1u);
        EXPECT_EQ(monitor_under(monitors, { 1280, 0 }), 2u);
        EXPECT_EQ(monitor_under(monitors, { 1919, 719 }), 2u);
        EXPECT_EQ(monitor_under(monitors, { 1920, 100 }), 1u) << "outside every monitor";
        EXPECT_EQ(monitor_under(monitors, { -5, 100 }), 1u);
        EXPECT_EQ(monitor_under({}, { 0, 0 }), std::nullopt);
    }

    TEST(CoveredBy, OnlyAnOverlappingNonEmptyWindowCovers)
    {
        platform::ScreenRect hud { 100, 100, 440, 56 };
        struct Row {
            const char* name;
            std::vector<platform::ScreenRect> above;
            bool covered;
        };
        const Row rows[] = {
            { "nothing above", {}, false },
            { "overlapping a corner", { { 530, 150, 100, 100 } }, true },
            { "touching the right edge only", { { 540, 100, 100, 56 } }, false },
            { "touching the bottom edge only", { { 100, 156, 440, 10 } }, false },
            { "empty", { { 120, 120, 0, 30 } }, false },
            { "a far one, then an overlapping one", { { 0, 0, 10, 10 }, { 0, 0, 1920, 1080 } }, true },
        };
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(covered_by(hud, row.above), row.covered);
        }
    }

    TEST(KeeperTicks, LooksEvery500MsRaisesAtMostEvery2SAndEndsAfterIdleTicksAndTheGrace)
    {
        using Clock = KeeperTicks::Clock;
        auto t0 = Clock::now();
        auto at = [&](int ms) { return t0 + std::chrono::milliseconds(ms); };
        KeeperTicks ticks(t0);
        EXPECT_TRUE(ticks.due(at(40))) << "the first look is at once";
        EXPECT_FALSE(ticks.due(at(80)));
        EXPECT_FALSE(ticks.due(at(539)));
        ticks.raised(at(540));
        EXPECT_FALSE(ticks.due(at(560))) << "looked at 540: raised, and in its cool-down";
        EXPECT_FALSE(ticks.due(at(1100))) << "periodic, but within 2 s of the raise";
        EXPECT_TRUE(ticks.due(at(2600)));
        // Idle: 25 ticks and 1.5 s after the last start request.
        std::optional<Clock::time_point> last_start = at(2600);
        bool ended = false;
        int tick = 0;
        for (; tick < 100 && !ended; ++tick)
            ended = ticks.idle(at(2600 + 40 * (tick + 1)), last_start);
        EXPECT_EQ(tick, 38) << "ended at the first tick at least 1,500 ms after the start request";
        KeeperTicks fresh(t0);
        for (int i = 0; i < 24; ++i)
            EXPECT_FALSE(fresh.idle(at(10'000 + i), std::nullopt));
        EXPECT_TRUE(fresh.idle(at(10'100), std::nullopt)) << "the 25th idle tick";
    }

}
}
