#include "recorder/window_follow.h"

#include <gtest/gtest.h>

namespace orvane::recorder {
namespace {

    const platform::ScreenRect monitor_a { 0, 0, 1920, 1080 };
    const platform::ScreenRect monitor_b { 1920, 0, 1280, 1024 };

    TEST(WindowFollow, TheAreaKeepsItsDistanceOnlyWhenItWasTheWindow)
    {
        struct Case {
            const char* name;
            platform::ScreenEdges frame;
            platform::ScreenRect area;
            std::int32_t offset_x, offset_y;
        };
        const Case cases[] = {
            { "the window, picked a few pixels inside", { 100, 80, 740, 560 }, { 103, 84, 634, 474 }, 3, 4 },
            { "within 6 px and 7 px", { 100, 80, 740, 560 }, { 106, 86, 647, 487 }, 6, 6 },
            { "7 px off in place", { 100, 80, 740, 560 }, { 107, 80, 640, 480 }, 0, 0 },
            { "8 px off in size", { 100, 80, 740, 560 }, { 100, 80, 632, 480 }, 0, 0 },
            { "a part inside the window snaps to its corner", { 100, 80, 740, 560 }, { 300, 300, 200, 100 }, 0, 0 },
            // Only the part of the window on the monitor is compared.
            { "beyond the monitor's left edge", { -200, 50, 400, 450 }, { 0, 50, 400, 400 }, 200, 0 },
        };
        for (const auto& c : cases) {
            auto target = follow_target(0x4a00007, c.frame, c.area, monitor_a);
            EXPECT_EQ(target.window, 0x4a00007u) << c.name;
            EXPECT_EQ(target.offset_x, c.offset_x) << c.name;
            EXPECT_EQ(target.offset_y, c.offset_y) << c.name;
        }
    }

    TEST(WindowFollow, TheAreaStaysOnItsMonitorAndMasksWhatTheWindowDoesNotCover)
    {
        struct Case {
            const char* name;
            platform::ScreenEdges frame;
            std::int32_t offset_x, offset_y;
            platform::ScreenRect monitor;
            FollowArea area;
        };
        const Case cases[] = {
            { "moved inside", { 500, 300, 1200, 900 }, 4, 30, monitor_a, { 504, 330, 504, 330, 0, 0 } },
            { "the offset takes the area past the window", { 500, 300, 1140, 780 }, 4, 30, monitor_a,
                { 504, 330, 504, 330, 636, 450 } },
            { "partly left of the monitor", { -300, 100, 340, 580 }, 0, 0, monitor_a, { 0, 100, 0, 100, 340, 0 } },
            { "onto the next monitor: pinned at the edge", { 2500, 200, 3140, 680 }, 0, 0, monitor_a,
                { 1280, 200, 1280, 200, 0, 0 } },
            { "narrower and lower than the area", { 100, 100, 500, 400 }, 0, 0, monitor_a, { 100, 100, 100, 100, 400, 300 } },
            { "wholly left of the area: no mask", { 0, 0, 10, 600 }, 1700, 0, monitor_a, { 1280, 0, 1280, 0, 0, 0 } },
            { "a monitor not at the origin", { 2000, 900, 2640, 1380 }, 0, 0, monitor_b, { 2000, 544, 80, 544, 0, 0 } },
        };
        for (const auto& c : cases)
            EXPECT_EQ(place_area(c.frame, c.offset_x, c.offset_y, c.monitor, 640, 480), c.area) << c.name;
    }

    TEST(WindowFollow, DecisionsHoldForMaximisedCoveringParkedAndUnsettledSizes)
    {
        const platform::ScreenEdges monitor = platform::edges_of(monitor_a);
        FollowDecisionState state { .accepted = { 100, 100, 400, 300 } };
        struct Step {
            const char* name;
            platform::ScreenEdges frame;
            bool zoomed;
            std::uint8_t answer;
        };
        const Step steps[] = {
            { "a move", { 150, 120, 450, 320 }, false, 0 },
            { "an 80 px wider frame of a 300 px window", { 150, 120, 530, 320 }, false, 0 },
            { "maximised: a hold begins", { 0, 0, 1920, 1080 }, true, 2 },
            { "the hold goes on", { 0, 0, 1920, 1080 }, true, 3 },
            { "restored to about the accepted size: resume", { 160, 130, 540, 330 }, false, 1 },
            { "covering the monitor", { -5, -5, 1925, 1085 }, false, 2 },
            { "parked far off", { -32000, -32000, -31840, -31973 }, false, 3 },
            { "a tiny frame", { 100, 100, 120, 140 }, false, 3 },
            { "back", { 160, 130, 540, 330 }, false, 1 },
        };
        for (const auto& step : steps)
            EXPECT_EQ(follow_decision(state, step.frame, monitor, step.zoomed), step.answer) << step.name;
        EXPECT_EQ(state.accepted, (platform::ScreenEdges { 160, 130, 540, 330 }));

        // A resize by 20 % plus 1 px of a 1000 px window waits for 30 equal sightings.
        FollowDecisionState wide { .accepted = { 0, 0, 1000, 500 } };
        const platform::ScreenEdges grown { 0, 0, 1201, 500 };
        for (int seen = 1; seen < 30; ++seen)
            ASSERT_EQ(follow_decision(wide, grown, monitor, false), seen == 1 ? 2 : 3) << seen;
        EXPECT_EQ(wide.pending_count, 29u);
        // Another size in between starts the count again.
        FollowDecisionState restarted = wide;
        EXPECT_EQ(follow_decision(restarted, { 0, 0, 1250, 500 }, monitor, false), 3);
        EXPECT_EQ(restarted.pending_count, 1u);
        EXPECT_EQ(follow_decision(wide, grown, monitor, false), 1);
        EXPECT_EQ(wide.accepted, grown);
        EXPECT_FALSE(wide.pending);
        // 20 % exactly is taken at once.
        FollowDecisionState exact { .accepted = { 0, 0, 1000, 500 } };
        EXPECT_EQ(follow_decision(exact, { 0, 0, 1200, 500 }, monitor, false), 0);
    }

    TEST(WindowFollow, ARecordedWindowsFrameIsItsPartOnTheMonitorAndNoneWhenItCannotBeSeen)
    {
        const platform::ScreenRect monitor { 0, 0, 1280, 720 };
        struct Case {
            const char* name;
            std::optional<platform::ScreenRect> frame;
            bool minimized;
            std::optional<platform::ScreenRect> wanted;
        };
        const std::vector<Case> cases = {
            { "on the monitor", platform::ScreenRect { 40, 40, 320, 240 }, false, platform::ScreenRect { 40, 40, 320, 240 } },
            { "over the right and bottom edges", platform::ScreenRect { 1100, 600, 320, 240 }, false,
                platform::ScreenRect { 1100, 600, 180, 120 } },
            { "over the left edge", platform::ScreenRect { -100, 10, 320, 240 }, false, platform::ScreenRect { 0, 10, 220, 240 } },
            { "minimised", platform::ScreenRect { 40, 40, 320, 240 }, true, std::nullopt },
            { "gone", std::nullopt, false, std::nullopt },
            { "off the monitor", platform::ScreenRect { 1300, 40, 320, 240 }, false, std::nullopt },
        };
        for (const auto& c : cases) {
            auto got = window_frame_area(c.frame, c.minimized, monitor);
            ASSERT_EQ(got.has_value(), c.wanted.has_value()) << c.name;
            if (got)
                EXPECT_EQ(std::tie(got->x, got->y, got->width, got->height),
                    std::tie(c.wanted->x, c.wanted->y, c.wanted->width, c.wanted->height))
                    << c.name;
        }
    }

}
}
