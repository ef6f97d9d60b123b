// The feedback's threads at the application's exit: they run in the thread
// group the exit stops, and every wait of theirs ends at the stop, so the
// exit's bounded wait finds them gone instead of tearing down under them.

#include "base/threads.h"
#include "capture/feedback/countdown.h"
#include "capture/feedback/flash.h"
#include "capture/feedback/shot_toast.h"

#include "countdown_support.h"
#include "feedback_fakes.h"
#include "shot_toast_support.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    // A real group with real threads and real waits; the clock is fake, so
    // nothing ends by the passing of time.
    struct Group {
        base::TaskGroup jobs;
        orvane::testing::FakeClock clock;
        testing::FakeFeedbackWindows windows;
        std::mutex mutex;
        std::vector<std::string> lines;

        // The seams every kind of feedback shares, on this group.
        template<class Seams> Seams seams(std::string thread_name)
        {
            Seams s;
            s.windows = &windows;
            s.clock = &clock;
            s.spawn = [this, thread_name](std::function<void()> work) { jobs.start(thread_name, std::move(work)); };
            s.sleep = jobs.sleeper();
            return s;
        }
        std::function<void(std::string_view)> sink()
        {
            return [this](std::string_view line) {
                std::lock_guard lock(mutex);
                lines.emplace_back(line);
            };
        }
        bool logged(std::string_view line)
        {
            std::lock_guard lock(mutex);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        }
        // Stops the group as the exit does; true when every thread ended
        // well inside the exit's 2.5 s.
        bool stop_and_drain()
        {
            jobs.stop();
            return jobs.wait_idle(1500ms);
        }
    };

    bool poll(const std::function<bool()>& test)
    {
        for (int i = 0; i < 500 && !test(); ++i)
            std::this_thread::sleep_for(10ms);
        return test();
    }

    TEST(FeedbackStop, TheFlashChecksAfterItsWarmUpEndAtTheStop)
    {
        Group g;
        auto seams = g.seams<FlashSeams>("ov-flash");
        seams.error_line = seams.log_line = g.sink();
        Flash flash(seams);
        ASSERT_TRUE(flash.prewarm()); // leaves checks pending for the next 60 s
        // Without the stop the checks' thread would sleep on for a minute.
        EXPECT_TRUE(g.stop_and_drain());
        g.windows.take();
        // A flash asked for after the stop starts no thread.
        settings::AppSettings on;
        on.feedback_flash = true;
        flash.spawn_flash_fire(on);
        EXPECT_TRUE(g.jobs.wait_idle(0ms));
        EXPECT_TRUE(g.windows.take().empty());
    }

    TEST(FeedbackStop, TheToastsWarmUpGivesUpWaitingForItsPage)
    {
        Group g;
        auto seams = g.seams<ShotToastSeams>("ov-shot-toast");
        auto host = std::make_shared<testing::FakeToastHost>();
        host->page_listens = [] { return false; }; // the page never listens
        seams.host = host;
        seams.log = seams.error_line = g.sink();
        ShotToast toast(seams);
        // As the start-up step runs it: on a thread of the group.
        g.jobs.start("ov-startup-prewarm", [&] { (void)toast.prewarm(); });
        ASSERT_TRUE(poll([&] { return g.windows.visible(shot_toast_label); }));
        // Without the stop the wait lasts 4 s, past the drain's bound.
        EXPECT_TRUE(g.stop_and_drain());
        EXPECT_TRUE(g.logged("toast prewarm given up: stopping"));
    }

    TEST(FeedbackStop, ARunningCountdownEndsAsEscWouldAndCapturesNothing)
    {
        Group g;
        auto host = std::make_shared<testing::FakeCountdownHost>();
        host->record.timer_seconds = 60;
        host->primary = std::pair { 1920, 1080 };
        host->paint_at.reset(); // never painted: the longest waits
        auto& sessions = host->region_starts;
        auto seams = g.seams<CountdownSeams>("ov-countdown");
        seams.host = host;
        seams.log = seams.error_line = g.sink();
        TimedCapture timed(seams);
        timed.start();
        ASSERT_TRUE(poll([&] { return timed.active() == 1 && g.windows.visible(countdown_label); }));
        EXPECT_TRUE(g.stop_and_drain());
        EXPECT_EQ(timed.active(), 0);
        EXPECT_EQ(sessions.load(), 0);
        EXPECT_TRUE(g.logged("timed-capture cancelled (stopping)"));
        EXPECT_FALSE(g.windows.visible(countdown_label));
    }

}
}
