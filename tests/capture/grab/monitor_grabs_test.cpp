#include "capture/fake_screen.h"
#include "capture/grab/monitor_grabs.h"
#include "platform/fakes.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;
    using testing::solid_frame;
    using testing::two_monitors;

    // Holds every monitor capture start until `open` is called.
    struct Gate {
        std::mutex mutex;
        std::condition_variable changed;
        bool opened = false;
        int waiting = 0;
        void wait()
        {
            std::unique_lock lock(mutex);
            ++waiting;
            changed.notify_all();
            changed.wait(lock, [&] { return opened; });
        }
        void open()
        {
            std::lock_guard lock(mutex);
            opened = true;
            changed.notify_all();
        }
        bool wait_for_starter()
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, 5s, [&] { return waiting > 0; });
        }
    };

    bool eventually(const std::function<bool()>& test)
    {
        for (int i = 0; i < 500 && !test(); ++i)
            std::this_thread::sleep_for(2ms);
        return test();
    }

    struct Grabs {
        testing::FakeScreen screen;
        testing::FakeClock clock;
        testing::LogLines log;
        MonitorGrabs grabs { screen, clock, log.sink() };
    };

    TEST(OneShotGrab, PassesOverTwoBlackFramesAndTimesOut)
    {
        Grabs g;
        g.screen.script.capture_frames[{ 0, 0 }]
            = { solid_frame(8, 4, 0, 0, 0), solid_frame(8, 4, 0, 0, 0), solid_frame(8, 4, 0, 0, 0) };
        auto third = g.grabs.one_shot_grab(g.screen.script.monitors[0]);
        ASSERT_TRUE(third) << third.error();
        EXPECT_TRUE(is_black(*third)) << "from the third frame on every frame is taken";
        EXPECT_EQ(g.log.take().size(), 2u);
        // Black except a corner: more than 0.5 % of the samples are bright.
        auto corner = solid_frame(8, 4, 0, 0, 0);
        corner.bytes[2] = 200;
        g.screen.script.capture_frames[{ 0, 0 }] = { corner };
        EXPECT_TRUE(g.grabs.one_shot_grab(g.screen.script.monitors[0]));
        EXPECT_TRUE(g.log.take().empty());
        g.screen.script.capture_frames[{ 0, 0 }] = {};
        auto none = g.grabs.one_shot_grab(g.screen.script.monitors[0]);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error(), "wgc: no frame within timeout");
        // 600 polls: 599 gaps, the first of them without a pause.
        EXPECT_EQ(g.clock.sleeps().size(), 598u);
        EXPECT_EQ(g.screen.captures_running(), 0);
    }

    TEST(CompositeGrab, FailedMonitorStaysTransparentBlack)
    {
        Grabs g;
        g.screen.script.monitors = two_monitors();
        g.screen.script.capture_frames[{ 0, 0 }] = { solid_frame(8, 4, 0, 0, 90) };
        auto image = g.grabs.composite_grab(0, 0, 16, 4);
        ASSERT_TRUE(image) << image.error();
        EXPECT_EQ(image->pixels[0], 90);
        EXPECT_EQ(image->pixels[8 * 4 + 3], 0) << "the right monitor gave nothing";
        EXPECT_EQ(g.log.take(), (std::vector<std::string> { "stderr: [wgc] monitor grab skipped: wgc: no frame within timeout" }));
        g.screen.script.capture_frames.clear();
        auto nothing = g.grabs.composite_grab(0, 0, 16, 4);
        ASSERT_FALSE(nothing);
        EXPECT_EQ(nothing.error(), "wgc: no monitor captured");
    }

    TEST(WarmSessions, OneStarterAndLateListsAreNeverPublished)
    {
        {
            Grabs g;
            g.screen.script.monitors = two_monitors();
            Gate gate;
            g.screen.script.before_capture = [&] { gate.wait(); };
            for (int i = 0; i < 7; ++i)
                g.grabs.warm_begin();
            ASSERT_TRUE(gate.wait_for_starter());
            EXPECT_EQ(g.grabs.warm_starts(), 1);
            // Ended while the list is being built: once built it is stopped.
            g.grabs.warm_end();
            gate.open();
            EXPECT_TRUE(eventually([&] { return g.screen.captures_started == 2 && g.screen.captures_running() == 0; }));
            EXPECT_FALSE(g.grabs.warm_take());
        }
        {
            // Taken before it is published: none, and the late list is stopped.
            Grabs g;
            Gate gate;
            g.screen.script.before_capture = [&] { gate.wait(); };
            g.grabs.warm_begin();
            ASSERT_TRUE(gate.wait_for_starter());
            EXPECT_FALSE(g.grabs.warm_take());
            gate.open();
            EXPECT_TRUE(eventually([&] { return g.screen.captures_started == 1 && g.screen.captures_running() == 0; }));
            EXPECT_FALSE(g.grabs.warm_ready());
        }
        {
            Grabs g;
            g.screen.script.monitors = two_monitors();
            g.screen.script.capture_frames[{ 0, 0 }] = { solid_frame(8, 4, 0, 0, 70) };
            g.screen.script.capture_frames[{ 8, 0 }] = { solid_frame(8, 4, 0, 0, 80) };
            g.grabs.warm_begin();
            ASSERT_TRUE(eventually([&] { return g.grabs.warm_ready(); }));
            auto list = g.grabs.warm_take();
            ASSERT_TRUE(list);
            EXPECT_EQ(list->size(), 2u);
            auto image = g.grabs.warm_composite(*list, 0, 0, 16, 4);
            ASSERT_TRUE(image);
            EXPECT_EQ(image->pixels[0], 70);
            EXPECT_EQ(image->pixels[8 * 4], 80);
            EXPECT_FALSE(g.grabs.warm_take()) << "taken once";
            MonitorGrabs::warm_stop_all(std::move(*list));
            EXPECT_EQ(g.screen.captures_running(), 0);
            EXPECT_FALSE(g.grabs.warm_composite({}, 0, 0, 16, 4)) << "an empty list gives none at once";
        }
    }

}
}
