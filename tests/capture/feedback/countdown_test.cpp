#include "capture/feedback/countdown.h"

#include "base/text_helpers.h"
#include "countdown_support.h"
#include "feedback_fakes.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    TEST(Countdown, SecondsAreKeptBetweenOneAndSixty)
    {
        const std::pair<std::uint32_t, std::uint32_t> cases[] = { { 0, 1 }, { 1, 1 }, { 5, 5 }, { 60, 60 }, { 61, 60 },
            { 600, 60 } };
        for (auto [setting, secs] : cases)
            EXPECT_EQ(countdown_seconds(setting), secs) << setting;
    }

    TEST(Countdown, TheDialSitsCentredAboveTheBottomOfThePointersWorkArea)
    {
        platform::ScreenEdges taskbar_below { 0, 0, 1920, 1040 };
        EXPECT_EQ(countdown_target(taskbar_below, 1.0, std::nullopt), (platform::ScreenBox { 830, 756, 260, 260 }));
        auto scaled = countdown_target(taskbar_below, 1.5, std::nullopt);
        ASSERT_TRUE(scaled);
        EXPECT_EQ(scaled->width, 390);
        EXPECT_EQ(taskbar_below.bottom - (scaled->y + scaled->height), 36);
        EXPECT_EQ(countdown_target(platform::ScreenEdges { 1920, -200, 4480, 1240 }, 0.0, std::nullopt),
            (platform::ScreenBox { 3070, 956, 260, 260 }));
        EXPECT_EQ(countdown_target(std::nullopt, 1.0, std::pair { 1920, 1080 }), (platform::ScreenBox { 830, 724, 260, 260 }));
        EXPECT_EQ(countdown_target(std::nullopt, 1.0, std::pair { 100, 100 }), (platform::ScreenBox { 0, 0, 260, 260 }));
        EXPECT_FALSE(countdown_target(std::nullopt, 1.0, std::nullopt));
    }

    struct CountdownFixture {
        testing::FakeFeedbackWindows windows;
        orvane::testing::FakeClock clock;
        std::shared_ptr<testing::FakeCountdownHost> host = std::make_shared<testing::FakeCountdownHost>();
        settings::AppSettings& record = host->record;
        std::optional<std::uint64_t>& esc_at = host->esc_at;
        std::expected<void, std::string>& start_answer = host->start_answer;
        std::vector<std::string>& steps = host->steps;
        std::vector<std::string> logs, errors;
        std::vector<std::function<void()>> watchers;
        // The page paints this long after each `countdown-start`; none: never.
        std::optional<std::uint64_t> paint_delay_ms = 0;
        int starts_seen = 0;
        TimedCapture timed { {
            .windows = &windows,
            .clock = &clock,
            .spawn = [this](std::function<void()> work) { watchers.push_back(std::move(work)); },
            .host = host,
            .log = [this](std::string_view line) { logs.emplace_back(line); },
            .error_line = [this](std::string_view line) { errors.emplace_back(line); },
        } };

        CountdownFixture()
        {
            host->clock = &clock;
            host->windows = &windows;
            host->work_area = platform::ScreenEdges { 0, 0, 1920, 1040 };
            windows.on_emit = [this](std::string_view event, std::string_view) {
                if (event != "countdown-start")
                    return;
                ++starts_seen;
                if (paint_delay_ms && !host->paint_at)
                    host->paint_at = now() + *paint_delay_ms;
            };
        }
        std::uint64_t now() const { return base::now_ms(clock); }
        bool logged(std::string_view line) const { return std::find(logs.begin(), logs.end(), line) != logs.end(); }
    };

    TEST(CountdownPaintWait, APaintAfter40MsIsWaitedForAndTheStartSentTwice)
    {
        CountdownFixture f;
        f.paint_delay_ms = 40;
        ASSERT_TRUE(f.timed.create_window());
        EXPECT_TRUE(f.timed.paint_wait("5"));
        EXPECT_TRUE(f.logged("countdown painted after 40ms"));
        EXPECT_EQ(f.starts_seen, 2);
    }

    TEST(CountdownPaintWait, APageThatNeverPaintsGetsEightStartsThenOneRebuild)
    {
        CountdownFixture f;
        f.paint_delay_ms.reset();
        ASSERT_TRUE(f.timed.create_window());
        EXPECT_TRUE(f.timed.paint_wait("5"));
        auto first_window_starts = 0;
        for (const auto& c : f.windows.calls) {
            if (c == "close countdown")
                break;
            first_window_starts += c.starts_with("emit countdown countdown-start");
        }
        EXPECT_EQ(first_window_starts, 8);
        EXPECT_TRUE(f.logged("countdown NOT painted within 1200ms -> rebuild the window"));
        EXPECT_EQ(f.windows.matching("close countdown").size(), 1u);
        EXPECT_TRUE(f.logged("countdown rebuilt: still NOT painted within 3000ms"));
        EXPECT_TRUE(f.windows.exists("countdown"));
    }

    TEST(CountdownPaintWait, AWindowThatWillNotCloseIsKept)
    {
        CountdownFixture f;
        f.paint_delay_ms.reset();
        f.windows.keep_on_close = true;
        ASSERT_TRUE(f.timed.create_window());
        EXPECT_TRUE(f.timed.paint_wait("5"));
        EXPECT_TRUE(f.logged("countdown rebuild: old window did not close — left as is"));
        EXPECT_TRUE(f.windows.matching("create countdown").size() == 1u);
    }

    TEST(TimedCapture, TheLastTickIsFollowedByTheRegionSessionWithTheDialHidden)
    {
        CountdownFixture f;
        f.record.timer_seconds = 1;
        f.timed.run();
        EXPECT_TRUE(f.logged("timed-capture begin secs=1"));
        EXPECT_EQ(f.steps, (std::vector<std::string> { "hide main", "region start (dial visible=false)" }));
        auto ticks = f.windows.matching("emit countdown countdown-tick");
        ASSERT_GE(ticks.size(), 9u);
        EXPECT_EQ(ticks.front(), "emit countdown countdown-tick {\"remaining\":1.0,\"total\":1}");
        // Ticks reach the hidden dial until zero.
        EXPECT_NE(ticks.back().find("\"remaining\":0.1"), std::string::npos) << ticks.back();
        EXPECT_EQ(f.timed.active(), 0);
        EXPECT_TRUE(f.errors.empty());
        // The dial waits hidden and parked off-screen for the next countdown.
        EXPECT_EQ(f.windows.box("countdown")->x, -30000);
    }

    TEST(TimedCapture, EscDuringTheCountdownCancelsWithoutACapture)
    {
        struct Case {
            const char* name;
            std::uint64_t esc_after_ms;
        };
        for (auto c : { Case { "during the paint wait", 160 }, Case { "half-way", 2500 } }) {
            SCOPED_TRACE(c.name);
            CountdownFixture f;
            f.record.timer_seconds = 5;
            f.paint_delay_ms = c.esc_after_ms < 1000 ? std::optional<std::uint64_t>(500) : 0;
            f.esc_at = f.now() + c.esc_after_ms;
            f.timed.run();
            EXPECT_EQ(f.steps, (std::vector<std::string> { "hide main", "restore main" }));
            EXPECT_FALSE(f.windows.visible("countdown"));
            EXPECT_EQ(f.timed.active(), 0);
        }
    }

    TEST(TimedCapture, AFailedStartRestoresTheMainWindowWithOneLine)
    {
        CountdownFixture f;
        f.record.timer_seconds = 1;
        f.start_answer = std::unexpected(std::string("No monitor detected"));
        f.timed.run();
        EXPECT_EQ(f.errors, (std::vector<std::string> { "[capture] timed freeze capture error: No monitor detected" }));
        EXPECT_EQ(f.steps.back(), "restore main");
    }

    TEST(TimedCapture, WithoutAWindowTheCountdownStillEndsInTheCapture)
    {
        CountdownFixture f;
        f.record.timer_seconds = 0;
        f.windows.create_error = "no display";
        f.timed.run();
        EXPECT_EQ(f.errors, (std::vector<std::string> { "[capture] countdown window error: no display" }));
        EXPECT_EQ(f.steps.back(), "region start (dial visible=false)");
        EXPECT_TRUE(f.windows.matching("emit").empty());
    }

    TEST(CountdownPlacement, ADialMovedByMoreThan8PxIsPutBackOnce)
    {
        struct Case {
            int moved_by;
            const char* line;
        };
        for (auto c : { Case { 9, "countdown displaced after show (external window manager?) actual=(839,756,1099,1016) "
                                   "intended=(830,756) 260x260 -> re-assert #1" },
                 Case { 8, "countdown geom ok after show: (838,756,1098,1016)" } }) {
            SCOPED_TRACE(c.moved_by);
            CountdownFixture f;
            f.timed.countdown_active().fetch_add(1);
            f.windows.windows["countdown"] = { { 830 + c.moved_by, 756, 260, 260 }, true };
            f.timed.placement_watcher({ 830, 756, 260, 260 });
            EXPECT_EQ(f.logs, (std::vector<std::string> { c.line }));
            EXPECT_EQ(f.windows.box("countdown")->x, c.moved_by > 8 ? 830 : 838);
        }
    }

    TEST(CountdownPlacement, AHiddenDialOrAnEndedCountdownEndsTheWatcherWithoutALine)
    {
        CountdownFixture hidden;
        hidden.timed.countdown_active().fetch_add(1);
        hidden.windows.windows["countdown"] = { { 0, 0, 260, 260 }, false };
        hidden.timed.placement_watcher({ 830, 756, 260, 260 });
        EXPECT_TRUE(hidden.logs.empty());

        CountdownFixture ended;
        ended.windows.windows["countdown"] = { { 0, 0, 260, 260 }, true };
        ended.timed.placement_watcher({ 830, 756, 260, 260 });
        EXPECT_TRUE(ended.logs.empty());
    }

    TEST(CountdownPrewarm, PaintsOffScreenHidesAndParksThenAsksForTheRepairs)
    {
        CountdownFixture f;
        f.timed.prewarm();
        auto calls = f.windows.take();
        ASSERT_GE(calls.size(), 4u);
        EXPECT_EQ(calls.front(), "create countdown click-through");
        EXPECT_NE(std::find(calls.begin(), calls.end(), "place countdown -30000,0 260x260"), calls.end());
        EXPECT_EQ(calls[calls.size() - 3], "hide countdown");
        EXPECT_EQ(calls[calls.size() - 2], "place countdown -30000,0 260x260");
        EXPECT_EQ(calls.back(), "uncloak countdown");
        EXPECT_EQ(f.steps, (std::vector<std::string> { "heals countdown-prewarm 300 1500 6000" }));

        // A countdown already running keeps its dial where it is shown.
        CountdownFixture running;
        ASSERT_TRUE(running.timed.create_window());
        running.timed.countdown_active().fetch_add(1);
        running.windows.windows["countdown"] = { { 830, 756, 260, 260 }, true };
        running.windows.take();
        running.timed.prewarm();
        EXPECT_EQ(running.windows.take(), std::vector<std::string> {});
        EXPECT_EQ(running.windows.box("countdown")->x, 830);

        // A window that cannot be made stops the pre-creation silently.
        CountdownFixture broken;
        broken.windows.create_error = "refused";
        broken.timed.prewarm();
        EXPECT_TRUE(broken.steps.empty());
        EXPECT_TRUE(broken.errors.empty());
    }

}
}
