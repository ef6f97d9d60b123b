// The start-up warm-ups of the flash, the shot toast and the countdown show
// their windows with the outline cut to nothing (a window manager pulls part
// of a window parked off-screen back onto it), and never leave a window cut:
// a window left so would make that feedback invisible for good.

#include "capture/feedback/countdown.h"
#include "capture/feedback/flash.h"
#include "capture/feedback/shot_toast.h"

#include "countdown_support.h"
#include "feedback_fakes.h"
#include "shot_toast_support.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    // What happens at the warm-up's first wait.
    enum class During { nothing, real_show, program_ends };

    struct Warmup {
        testing::FakeFeedbackWindows windows;
        orvane::testing::FakeClock clock;
        During during = During::nothing;
        bool waited = false;
        // Called at the first wait, with the window shown parked and cut.
        std::function<void()> real_show;
        // Whether the window was cut while the warm-up's first wait began.
        bool cut_while_waiting = false;
        std::string label;

        base::Sleeper sleeper()
        {
            return [this](std::chrono::milliseconds d) {
                clock.advance(d);
                if (std::exchange(waited, true))
                    return true;
                cut_while_waiting = windows.cut(label);
                if (during == During::program_ends)
                    return false;
                if (during == During::real_show && real_show)
                    real_show();
                return true;
            };
        }
    };

    settings::AppSettings feedback_on()
    {
        settings::AppSettings s;
        s.feedback_flash = true;
        s.feedback_thumbnail = true;
        return s;
    }

    void warm_flash(Warmup& w)
    {
        Flash flash { { .windows = &w.windows, .clock = &w.clock, .sleep = w.sleeper() } };
        w.real_show = [&] { flash.spawn_flash_fire(feedback_on()); };
        (void)flash.prewarm();
    }

    void warm_toast(Warmup& w)
    {
        auto host = std::make_shared<testing::FakeToastHost>();
        host->record = feedback_on();
        host->screen_now = ToastScreen { platform::ScreenEdges { 0, 0, 1920, 1040 }, 1.0 };
        host->page_listens = [&w] { return w.waited; };
        ShotToast toast { {
            .windows = &w.windows,
            .clock = &w.clock,
            .sleep = w.sleeper(),
            .host = host,
        } };
        w.real_show = [&] {
            toast.show_shot_toast(std::make_shared<RgbaImage>(RgbaImage::blank(16, 10)), std::nullopt, std::nullopt);
        };
        (void)toast.prewarm();
    }

    void warm_countdown(Warmup& w)
    {
        auto host = std::make_shared<testing::FakeCountdownHost>();
        host->work_area = platform::ScreenEdges { 0, 0, 1920, 1040 };
        host->paint_at = std::numeric_limits<std::uint64_t>::max();
        TimedCapture timed { {
            .windows = &w.windows,
            .clock = &w.clock,
            .sleep = w.sleeper(),
            .host = host,
        } };
        w.real_show = [&] {
            // A timed capture starting while the warm-up waits.
            timed.countdown_active().fetch_add(1);
            (void)timed.paint_wait("{}");
        };
        timed.prewarm();
    }

    struct Case {
        const char* label;
        void (*warm)(Warmup&);
    };
    const Case warmups[] = {
        { "flash", warm_flash },
        { "shot-toast", warm_toast },
        { "countdown", warm_countdown },
    };

    std::unique_ptr<Warmup> warmed(const Case& c, During during, std::optional<std::string> create_error = {})
    {
        auto w = std::make_unique<Warmup>();
        w->label = c.label;
        w->during = during;
        w->windows.create_error = std::move(create_error);
        c.warm(*w);
        return w;
    }

    std::ptrdiff_t at(const std::vector<std::string>& calls, const std::string& call)
    {
        auto found = std::find(calls.begin(), calls.end(), call);
        return found == calls.end() ? -1 : found - calls.begin();
    }

    TEST(FeedbackCloak, AWarmupShowsItsWindowCutAndRestoresItAfterTheHide)
    {
        for (const auto& c : warmups) {
            SCOPED_TRACE(c.label);
            auto w = warmed(c, During::nothing);
            auto calls = w->windows.take();
            std::string l = c.label;
            auto cloak = at(calls, "cloak " + l), shown = at(calls, "show-cloaked " + l), hide = at(calls, "hide " + l),
                 uncloak = at(calls, "uncloak " + l);
            ASSERT_GE(cloak, 0);
            EXPECT_LT(cloak, shown);
            EXPECT_TRUE(w->cut_while_waiting);
            EXPECT_LT(shown, hide);
            EXPECT_LT(hide, uncloak);
            EXPECT_EQ(at(calls, "show " + l), -1) << "the warm-up showed the window uncut";
            EXPECT_FALSE(w->windows.cut(l));
        }
    }

    TEST(FeedbackCloak, ARealShowDuringTheWarmupRestoresTheOutlineFirst)
    {
        for (const auto& c : warmups) {
            SCOPED_TRACE(c.label);
            auto w = warmed(c, During::real_show);
            auto calls = w->windows.take();
            std::string l = c.label;
            auto real = at(calls, "show " + l);
            ASSERT_GT(real, at(calls, "show-cloaked " + l));
            EXPECT_EQ(calls[real - 1], "uncloak " + l);
            // Nothing cuts the window once it was shown for real.
            EXPECT_EQ(std::count(calls.begin() + real, calls.end(), "cloak " + l), 0);
            EXPECT_FALSE(w->windows.cut(l));
        }
    }

    TEST(FeedbackCloak, AWarmupThatEndsEarlyLeavesTheOutlineWhole)
    {
        for (const auto& c : warmups) {
            SCOPED_TRACE(c.label);
            auto ending = warmed(c, During::program_ends);
            EXPECT_TRUE(ending->cut_while_waiting);
            EXPECT_FALSE(ending->windows.cut(c.label));

            auto broken = warmed(c, During::nothing, "refused");
            EXPECT_TRUE(broken->windows.matching("cloak").empty());
            EXPECT_FALSE(broken->windows.cut(c.label));
        }
    }

}
}
