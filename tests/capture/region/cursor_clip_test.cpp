#include "app/log_support.h"
#include "capture/region/cursor_clip.h"
#include "capture/region/element_fakes.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;
    using platform::ScreenEdges;
    using fakes::FakePointer;

    struct ClipBench {
        explicit ClipBench(std::int32_t origin_x = 0, std::int32_t origin_y = 0,
            std::chrono::milliseconds period = std::chrono::hours(1))
        {
            seams->set_live_test([this] { return live.load(); });
            seams->set_capture_area([origin_x, origin_y] {
                return std::optional(platform::ScreenRect { origin_x, origin_y, 3840, 1080 });
            });
            clip = std::make_unique<CursorClip>(pointer, seams, period);
        }
        testing::ScratchLogs logs;
        FakePointer pointer;
        std::atomic<bool> live = true;
        std::shared_ptr<RegionSeams> seams = std::make_shared<RegionSeams>(nullptr);
        std::unique_ptr<CursorClip> clip;
    };

    TEST(CursorClip, RectangleIsMovedByTheCaptureOriginAndRecorded)
    {
        struct Case {
            std::int32_t origin_x, origin_y;
            std::array<std::int32_t, 4> overlay;
            ScreenEdges screen;
        };
        const Case cases[] = {
            { -1920, 0, { 0, 0, 100, 50 }, { -1920, 0, -1820, 50 } },
            { 0, -600, { 10, 20, 110, 120 }, { 10, -580, 110, -480 } },
            // Sums beyond the 32-bit range stop at its ends instead of wrapping.
            { 100, -100, { INT32_MAX - 10, INT32_MIN + 10, INT32_MAX, 0 }, { INT32_MAX, INT32_MIN, INT32_MAX, -100 } },
        };
        for (const auto& c : cases) {
            ClipBench bench(c.origin_x, c.origin_y);
            bench.clip->set_from_overlay(c.overlay);
            ASSERT_EQ(bench.pointer.confined.size(), 1u);
            EXPECT_EQ(bench.pointer.confined[0], c.screen);
            EXPECT_TRUE(bench.clip->record().set);
            EXPECT_EQ(bench.clip->record().rect, c.screen);
        }
        ClipBench bench(-1920, 0);
        bench.clip->set_from_overlay(std::array { 0, 0, 100, 50 });
        EXPECT_EQ(bench.logs.geom_lines(),
            std::vector<std::string> { "cursor-clip SET screen=(-1920,0,-1820,50) [overlay(0,0,100,50)+origin(-1920,0)]" });
    }

    TEST(CursorClip, OutsideASessionOnlyTheRefusalIsLogged)
    {
        ClipBench bench;
        bench.live = false;
        bench.clip->set_from_overlay(std::array { 0, 0, 100, 50 });
        EXPECT_TRUE(bench.pointer.confined.empty());
        EXPECT_FALSE(bench.clip->record().set);
        EXPECT_EQ(bench.logs.geom_lines(), std::vector<std::string> { "cursor-clip SET rejected (no active region session)" });
    }

    TEST(CursorClip, NullLetsThePointerGoInOrOutOfASession)
    {
        for (bool live : { true, false }) {
            ClipBench bench;
            bench.clip->set_from_overlay(std::array { 0, 0, 100, 50 });
            bench.live = live;
            bench.clip->set_from_overlay(std::nullopt);
            EXPECT_FALSE(bench.pointer.held);
            EXPECT_FALSE(bench.clip->record().set);
        }
    }

    TEST(CursorClip, ReleaseLetsGoAlwaysAndLogsOnlyARecordedClip)
    {
        ClipBench bench;
        bench.clip->release_cursor_clip();
        EXPECT_EQ(bench.pointer.releases, 1);
        EXPECT_TRUE(bench.logs.geom_lines().empty());

        bench.clip->set_from_overlay(std::array { 5, 6, 105, 56 });
        bench.clip->release_cursor_clip();
        EXPECT_FALSE(bench.pointer.held);
        EXPECT_FALSE(bench.clip->record().set);
        EXPECT_EQ(bench.logs.geom_lines().back(), "cursor-clip RELEASE (was 5,6,105,56)");
        bench.clip->release_cursor_clip();
        EXPECT_EQ(bench.logs.geom_lines().back(), "cursor-clip RELEASE (was 5,6,105,56)") << "logged twice";
    }

    TEST(CursorClip, LeakCheckReleasesOnlyOurClipAfterTheSession)
    {
        // While the session is live the clip is the user's.
        {
            ClipBench bench;
            bench.clip->set_from_overlay(std::array { 0, 0, 100, 50 });
            bench.clip->leak_check_pass();
            EXPECT_TRUE(bench.pointer.held);
            EXPECT_TRUE(bench.clip->record().set);
        }
        // The session ended without its housekeeping: the clip is released.
        {
            ClipBench bench;
            bench.clip->set_from_overlay(std::array { 0, 0, 100, 50 });
            bench.live = false;
            bench.clip->leak_check_pass();
            EXPECT_FALSE(bench.pointer.held);
            EXPECT_FALSE(bench.clip->record().set);
            auto lines = bench.logs.geom_lines();
            ASSERT_EQ(lines.size(), 3u);
            EXPECT_EQ(lines[1], "cursor-clip LEAK detected after session end -> release (0,0,100,50)");
            EXPECT_EQ(lines[2], "cursor-clip RELEASE (was 0,0,100,50)");
        }
        // Somebody else holds the pointer now: only the record is forgotten.
        {
            ClipBench bench;
            bench.clip->set_from_overlay(std::array { 0, 0, 100, 50 });
            bench.live = false;
            bench.pointer.held = ScreenEdges { 1, 1, 20, 20 };
            int releases = bench.pointer.releases;
            bench.clip->leak_check_pass();
            EXPECT_EQ(bench.pointer.held, (ScreenEdges { 1, 1, 20, 20 }));
            EXPECT_EQ(bench.pointer.releases, releases);
            EXPECT_FALSE(bench.clip->record().set);
        }
    }

    TEST(CursorClip, LeakCheckThreadReleasesALeftClipByItself)
    {
        ClipBench bench(0, 0, 20ms);
        bench.clip->set_from_overlay(std::array { 0, 0, 100, 50 });
        bench.live = false;
        for (int i = 0; i < 250 && bench.pointer.current(); ++i)
            std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(bench.pointer.current());
        EXPECT_FALSE(bench.clip->record().set);
    }

    // A session's desktop on a fake clock: the clip held from each moment on
    // (none: the pointer is free), a fixed cursor and desktop, and the session
    // recent until `ends_at` (none: endless).
    struct WatchedSession final : ClipWatched {
        explicit WatchedSession(testing::FakeClock& clock)
            : clock(clock)
            , begun(clock.monotonic_now())
        {
        }
        testing::FakeClock& clock;
        std::chrono::steady_clock::time_point begun;
        std::vector<std::pair<std::chrono::milliseconds, std::optional<ScreenEdges>>> clips;
        std::optional<std::pair<std::int32_t, std::int32_t>> cursor_at;
        std::optional<platform::ScreenRect> screen;
        std::optional<std::chrono::milliseconds> ends_at;

        std::chrono::milliseconds at() const
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - begun);
        }
        std::optional<ScreenEdges> current_clip() override
        {
            std::optional<ScreenEdges> held;
            for (const auto& [from, clip] : clips)
                if (at() >= from)
                    held = clip;
            return held;
        }
        std::optional<std::pair<std::int32_t, std::int32_t>> cursor() override { return cursor_at; }
        std::optional<platform::ScreenRect> virtual_screen() override { return screen; }
        bool still_recent() override { return !ends_at || at() < *ends_at; }
    };

    TEST(ClipWatch, LogsEachChangeOfTheClipWhileTheSessionLasts)
    {
        testing::FakeClock clock;
        const auto begun = clock.monotonic_now();
        auto at = [&] { return std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - begun); };
        std::vector<std::string> lines;
        // Free, then held from 240 ms, moved at 600 ms, let go at 960 ms.
        WatchedSession watched(clock);
        watched.clips = {
            { 0ms, std::nullopt },
            { 240ms, ScreenEdges { -1920, 0, -1820, 50 } },
            { 600ms, ScreenEdges { 0, 0, 10, 10 } },
            { 960ms, std::nullopt },
        };
        watched.cursor_at = { 5, 6 };
        watched.screen = platform::ScreenRect { -1920, 0, 3840, 1080 };
        watched.ends_at = 1500ms;
        run_clip_watch(clock, watched, [&](std::string_view line) { lines.emplace_back(line); });
        EXPECT_EQ(lines,
            (std::vector<std::string> {
                "clip-watchdog t=0ms clip=(-1920,0,1920,1080) full=true cursor=(5,6) vscreen=(-1920,0,3840,1080)",
                "clip-watchdog t=240ms clip=(-1920,0,-1820,50) full=false cursor=(5,6) vscreen=(-1920,0,3840,1080)",
                "clip-watchdog t=600ms clip=(0,0,10,10) full=false cursor=(5,6) vscreen=(-1920,0,3840,1080)",
                "clip-watchdog t=960ms clip=(-1920,0,1920,1080) full=true cursor=(5,6) vscreen=(-1920,0,3840,1080)",
            }));
        EXPECT_GE(at(), 1500ms);
        EXPECT_LT(at(), 1500ms + clip_watch_period + 1ms);
    }

    TEST(ClipWatch, StopsAfterThirtySecondsOfAnEndlessSession)
    {
        testing::FakeClock clock;
        const auto begun = clock.monotonic_now();
        int lines = 0;
        WatchedSession watched(clock);
        run_clip_watch(clock, watched, [&](std::string_view) { ++lines; });
        auto ran = std::chrono::duration_cast<std::chrono::milliseconds>(clock.monotonic_now() - begun);
        EXPECT_GE(ran, clip_watch_limit);
        EXPECT_LT(ran, clip_watch_limit + clip_watch_period + 1ms);
        EXPECT_EQ(lines, 1);
    }

}
}
