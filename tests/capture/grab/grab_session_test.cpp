#include "capture/grab/grab_session.h"
#include "capture/fake_screen.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>
#include <thread>

namespace orvane::capture {
namespace {

    using testing::presented;
    using testing::solid_frame;
    using testing::timed_out;

    struct SessionFixture {
        testing::FakeScreen screen;
        testing::FakeClock clock;
        testing::LogLines log;
        GrabSession session { screen, clock, log.sink() };

        // Started, with a warm-up frame in the cache.
        void start_warm()
        {
            screen.script.acquires = { presented(solid_frame(8, 4, 1, 2, 3)) };
            ASSERT_TRUE(session.start());
        }
    };

    TEST(GrabSession, StartWarmsTheCacheOnceAndRecordsTheSize)
    {
        SessionFixture f;
        f.start_warm();
        auto cached = f.session.cached();
        ASSERT_TRUE(cached);
        EXPECT_EQ(cached->pixels[2], 3);
        EXPECT_EQ(f.session.primary_size(), (std::pair<std::uint32_t, std::uint32_t> { 8, 4 }));
        // A second start finds the session live: no reader, no warm-up.
        f.session.clear_cache();
        ASSERT_TRUE(f.session.start());
        EXPECT_EQ(f.screen.opened, 1);
        EXPECT_FALSE(f.session.cached());
    }

    TEST(GrabSession, StartRefusals)
    {
        struct Case {
            std::string name;
            std::function<void(SessionFixture&)> set_up;
            std::string error;
        } cases[] = {
            { "suspended", [](SessionFixture& f) { f.session.suspend_for_recording(); },
                "dxgi session suspended while recording" },
            { "rotated", [](SessionFixture& f) { f.screen.script.rotation = "ROTATE180"; },
                "primary output is rotated (ROTATE180) -> root-window grab" },
            { "no monitor at the origin",
                [](SessionFixture& f) { f.screen.script.monitors = { { { 100, 0, 8, 4 }, true, "off" } }; },
                "Monitor::primary: Failed to find the specified monitor." },
            { "reader refused", [](SessionFixture& f) { f.screen.script.open_error = "no shared memory"; },
                "DxgiDup::new: no shared memory" },
        };
        for (const auto& c : cases) {
            SessionFixture f;
            c.set_up(f);
            auto started = f.session.start();
            ASSERT_FALSE(started) << c.name;
            EXPECT_EQ(started.error(), c.error) << c.name;
            EXPECT_FALSE(f.session.primary_size()) << c.name;
        }
    }

    TEST(GrabSession, WarmUpErrorIsLoggedAndTheStartSucceeds)
    {
        SessionFixture f;
        f.screen.script.acquires = { timed_out() };
        ASSERT_TRUE(f.session.start());
        EXPECT_FALSE(f.session.cached());
        auto lines = f.log.take();
        EXPECT_EQ(lines.front(), "stderr: [dxgi] warm-up acquire error: timeout");
        EXPECT_EQ(lines.back(), "stderr: [startup] primary monitor grab session ready (8x4, X11 shared memory)");
    }

    TEST(GrabSession, LockHeldPastThreeSecondsMarksForDropAndTheNextHolderDrops)
    {
        SessionFixture f;
        f.start_warm();
        {
            auto held = f.session.lock();
            ASSERT_TRUE(held);
            // The fake clock makes the 3 s of polling instant.
            std::thread([&] { f.session.invalidate(); }).join();
            EXPECT_TRUE(f.session.drop_pending());
            EXPECT_TRUE(held.value()->reader) << "the holder's session is not pulled away";
        }
        auto sleeps = f.clock.sleeps();
        EXPECT_EQ(sleeps.size(), 600u);
        EXPECT_EQ(sleeps.front(), session_lock_poll);
        EXPECT_FALSE(f.session.cached()) << "the cache is emptied whatever the drop did";
        f.session.store_cache({ { 1, 2, 3, 4 }, 4, 1, 1 });
        auto next = f.session.lock_checked();
        ASSERT_TRUE(next);
        EXPECT_FALSE(next.value()->reader);
        EXPECT_FALSE(f.session.drop_pending());
        EXPECT_FALSE(f.session.cached());
        EXPECT_EQ(f.log.take(),
            (std::vector<std::string> { "stderr: [startup] primary monitor grab session ready (8x4, X11 shared memory)",
                "geom: [dxgi] session invalidate: session lock busy for 3000ms -> marked for drop (power/display event)",
                "geom: [dxgi] dropped the session marked for drop (the lock was busy at suspend/invalidate)" }));
    }

    TEST(GrabSession, SuspendedUntilResumedOnce)
    {
        SessionFixture f;
        ASSERT_TRUE(f.session.start());
        f.session.suspend_for_recording();
        EXPECT_EQ(f.log.take().back(), "geom: [dxgi] session suspended for recording (L587)");
        EXPECT_EQ(f.session.recreate().error(), "dxgi session suspended while recording");
        EXPECT_EQ(f.session.current_frame().outcome, FrameReadOutcome::no_frame);
        EXPECT_TRUE(f.session.resume_after_recording());
        EXPECT_FALSE(f.session.resume_after_recording()) << "only the first resume restarts";
        EXPECT_TRUE(f.session.start());
    }

    TEST(GrabSession, CurrentFrameOutcomes)
    {
        SessionFixture f;
        EXPECT_EQ(f.session.current_frame().outcome, FrameReadOutcome::no_frame) << "no session built";
        f.screen.script.acquires = { presented(solid_frame(8, 4, 1, 2, 3)), timed_out(),
            presented(solid_frame(8, 4, 0, 0, 0, 0)), presented(solid_frame(8, 4, 0, 0, 0, 1)), testing::lost() };
        ASSERT_TRUE(f.session.start());
        auto unchanged = f.session.current_frame();
        EXPECT_EQ(unchanged.outcome, FrameReadOutcome::unchanged);
        EXPECT_EQ(unchanged.latest_frame_id, f.session.cached()->frame_id);
        EXPECT_EQ(f.session.current_frame().outcome, FrameReadOutcome::no_frame) << "every byte zero";
        auto alpha_only = f.session.current_frame();
        EXPECT_EQ(alpha_only.outcome, FrameReadOutcome::frame) << "one non-zero byte, alpha included";
        EXPECT_NE(alpha_only.frame.frame_id, unchanged.latest_frame_id);
        EXPECT_EQ(f.session.current_frame().outcome, FrameReadOutcome::no_frame) << "access lost";
    }

}
}
