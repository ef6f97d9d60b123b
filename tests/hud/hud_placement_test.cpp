#include "hud/hud_placement.h"

#include <cmath>
#include <gtest/gtest.h>

namespace orvane::hud {
namespace {

    const MonitorGeom left_monitor { { 0, 0, 1920, 1080 }, { 0, 0, 1920, 1040 }, 1.0 };
    const MonitorGeom right_monitor { { 1920, 0, 1920, 1080 }, { 1920, 0, 1920, 1040 }, 1.0 };

    HudPlacementInput live(PlaceRect region)
    {
        HudPlacementInput in;
        in.monitor = left_monitor.rect;
        in.region = region;
        in.session = true;
        in.monitors = { left_monitor };
        return in;
    }

    TEST(HudPlacement, PrefersBelowThenAboveAndCoversOnlyWhatIsNotRecorded)
    {
        struct Case {
            const char* what;
            HudPlacementInput in;
            HudPlace place;
            PlaceRect rect;
        };
        auto bottom = live({ 100, 500, 800, 580 }); // touches the monitor's bottom
        auto standby = bottom;
        standby.standby = true;
        auto noticed = live({ 100, 100, 800, 400 });
        noticed.window_notice = true;
        auto wide = live({ -50, 100, 2500, 400 });
        auto scaled = live({ 100, 100, 800, 400 });
        scaled.scale = 1.5;
        for (const auto& c : std::initializer_list<Case> {
                 { "mid-screen", live({ 500, 300, 800, 400 }), HudPlace::below, { 860, 712, 440, 56 } },
                 { "live at the bottom", bottom, HudPlace::above, { 460, 432, 440, 56 } },
                 { "standby at the bottom", standby, HudPlace::inside, { 460, 1012, 440, 56 } },
                 { "a window notice is taller", noticed, HudPlace::below, { 460, 512, 440, 86 } },
                 { "wider than the monitor", wide, HudPlace::below, { 1468, 512, 440, 56 } },
                 { "scaled monitor", scaled, HudPlace::below, { 240, 518, 660, 84 } },
             }) {
            auto spot = place_hud_spot(c.in);
            EXPECT_EQ(place_label(spot.place), place_label(c.place)) << c.what;
            EXPECT_EQ(spot.rect, c.rect) << c.what;
        }
    }

    TEST(HudPlacement, FullScreenLiveGoesToAnotherMonitorOrHides)
    {
        auto full = live({ 0, 0, 1920, 1080 });
        // The band is kept out of the video: covering is fine.
        auto kept_out = full;
        kept_out.band_kept_out = true;
        EXPECT_EQ(place_hud_spot(kept_out).place, HudPlace::inside);
        // It is not, and there is a second monitor: the nearest point there.
        auto two = full;
        two.monitors = { left_monitor, right_monitor };
        auto other = place_hud_spot(two);
        EXPECT_EQ(other.place, HudPlace::other_monitor);
        EXPECT_EQ(other.rect, (PlaceRect { 1932, 972, 440, 56 }));
        // One monitor only: hidden.
        EXPECT_EQ(place_hud_spot(full).place, HudPlace::none);
        // In standby nothing is recorded yet, so covering is fine.
        auto standby = full;
        standby.standby = true;
        EXPECT_EQ(place_hud_spot(standby).place, HudPlace::inside);
    }

    TEST(HudPlacement, MonitorSpotsSkipTheRecordedMonitorAndTiesGoToTheFirst)
    {
        const MonitorGeom above_monitor { { 0, -1080, 1920, 1080 }, { 0, -1080, 1920, 1080 }, 1.0 };
        const MonitorGeom below_monitor { { 0, 1080, 1920, 1080 }, { 0, 1080, 1920, 1080 }, 1.0 };
        // (960, 1080) on the recorded monitor's bottom edge: equally near to both (the spot is gap px in).
        auto spot = hud_monitor_spot(960, 540 - 28, 440, 56, { 0, 0, 1920, 1080 }, { left_monitor, below_monitor, above_monitor }, 12);
        ASSERT_TRUE(spot);
        EXPECT_EQ(spot->y, 1092) << "the first of two equally near monitors wins";
        EXPECT_FALSE(hud_monitor_spot(0, 0, 440, 56, { 0, 0, 1920, 1080 }, { left_monitor }, 12));
        // A work area too small for the HUD plus two gaps is no candidate.
        const MonitorGeom tiny { { 1920, 0, 400, 300 }, { 1920, 0, 400, 300 }, 1.0 };
        EXPECT_FALSE(hud_monitor_spot(0, 0, 440, 56, { 0, 0, 1920, 1080 }, { tiny }, 12));
    }

    TEST(ReplayDotSpot, NearTheRegionsCornerInsideAnotherMonitorsWorkArea)
    {
        auto spot = replay_dot_spot({ 0, 0, 1920, 1080 }, { left_monitor, right_monitor });
        ASSERT_TRUE(spot);
        EXPECT_EQ(*spot, (PlaceRect { 1936, 1040 - 18 - 16, 18, 18 }));
        EXPECT_FALSE(replay_dot_spot({ 0, 0, 1920, 1080 }, { left_monitor }));
        const MonitorGeom hidpi { { 1920, 0, 1920, 1080 }, { 1920, 0, 1920, 1080 }, 2.0 };
        EXPECT_EQ(replay_dot_spot({ 0, 0, 1920, 1080 }, { hidpi })->width, 36);
    }

    TEST(Px, RoundsAndSaturates)
    {
        EXPECT_EQ(px(440, 1.25), 550);
        EXPECT_EQ(px(12, 1.5), 18);
        EXPECT_EQ(px(1e12, 1.0), 2147483647);
        EXPECT_EQ(px(440, std::nan("")), 0);
    }

}
}
