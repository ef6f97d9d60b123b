#include "capture/feedback/onglass_guard.h"
#include "capture/grab/corner_gate.h"
#include "capture/region/region_session.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    // A window whose main thread runs posted steps at once, unless it is
    // busy: then a posted step waits and a call is never answered.
    struct FakeWindow final : OnglassWindow {
        std::optional<std::uint64_t> native = 42;
        // Passes of the settle loop until the rectangle reads its spot aside,
        // 2×2 at (0,0); -1: never.
        int settles_after = 0;
        bool main_busy = false;
        int cloaks = 0, uncloaks = 0, moves = 0, rect_reads = 0, shows = 0, hides = 0;
        bool cloaked = false, shown = false;
        // Moved aside by the run; whole again once it is over.
        bool small = false, over = false;
        std::vector<std::function<void()>> late;

        std::optional<std::uint64_t> cloak() override
        {
            ++cloaks;
            cloaked = native.has_value();
            return native;
        }
        void uncloak(std::uint64_t) override
        {
            ++uncloaks;
            cloaked = false;
        }
        void move_aside() override
        {
            ++moves;
            small = !over;
        }
        std::optional<OnglassRect> rect(std::uint64_t) override
        {
            ++rect_reads;
            if (settles_after >= 0 && rect_reads > settles_after)
                return OnglassRect { 0, 0, 2, 2 };
            return OnglassRect { 12, 30, 272, 290 };
        }
        bool aside(const OnglassRect& r) const override { return r.left == 0 && r.top == 0 && r.right == 2 && r.bottom == 2; }
        void show_aside() override
        {
            if (over)
                return;
            ++shows;
            shown = true;
        }
        void hide() override
        {
            ++hides;
            shown = false;
            small = false;
        }
        void restore() override
        {
            over = true;
            small = false;
        }
        void post(std::function<void()> step) override
        {
            if (main_busy)
                late.push_back(std::move(step));
            else
                step();
        }
        std::optional<OnglassHideReply> call(std::function<OnglassHideReply()> step, std::chrono::milliseconds) override
        {
            if (main_busy) {
                late.push_back([step] { (void)step(); });
                return std::nullopt;
            }
            return step();
        }
    };

    struct GuardRun {
        std::shared_ptr<FakeWindow> window = std::make_shared<FakeWindow>();
        std::vector<std::string> lines;
        int slept_ms = 0;
        bool in_use = false, held = false, recent = false;
        // Called with the time slept so far after each sleep.
        std::function<void(GuardRun&, std::chrono::milliseconds)> after_sleep;

        OnglassResult go()
        {
            OnglassSeams seams {
                .sleep = [this](std::chrono::milliseconds d) {
                    slept_ms += int(d.count());
                    if (after_sleep)
                        after_sleep(*this, d);
                    return true;
                },
                .session_recent = [this] { return recent; },
                .log = [this](std::string_view line) { lines.emplace_back(line); },
            };
            return onglass_guard(window, seams, "[overlay-prewarm]", [this] { return in_use; }, [this] { return held; });
        }
        std::string last_line() const { return lines.empty() ? std::string() : lines.back(); }
    };

    TEST(OnglassGuard, ASuccessfulRunShowsAsideFor150MsThenHidesAndLogsTheSettleTime)
    {
        struct Case {
            const char* name;
            int settles_after;
            bool has_native;
            const char* line;
            int moves; // the first move and one per unsettled pass
            int rect_reads;
        };
        for (auto c : {
                 Case { "settles at once", 0, true,
                     "[overlay-prewarm] composited on-glass (aside 150ms) rect@uncloak=(0,0,2,2) settle=25ms", 1, 1 },
                 Case { "settles on the third pass", 2, true,
                     "[overlay-prewarm] composited on-glass (aside 150ms) rect@uncloak=(0,0,2,2) settle=75ms", 3, 3 },
                 // Goes on after eight passes, with the last rectangle read.
                 Case { "never settles", -1, true,
                     "[overlay-prewarm] composited on-glass (aside 150ms) rect@uncloak=(12,30,272,290) settle=200ms", 9,
                     8 },
                 // Without a handle: shown, waited for and hidden, never measured.
                 Case { "no native handle", 0, false,
                     "[overlay-prewarm] composited on-glass (aside 150ms) rect@uncloak=(0,0,0,0) settle=200ms", 1, 0 },
             }) {
            SCOPED_TRACE(c.name);
            GuardRun run;
            run.window->settles_after = c.settles_after;
            if (!c.has_native)
                run.window->native.reset();
            EXPECT_EQ(run.go(), OnglassResult::composited);
            EXPECT_EQ(run.last_line(), c.line);
            EXPECT_EQ(run.window->moves, c.moves);
            EXPECT_EQ(run.window->rect_reads, c.rect_reads);
            EXPECT_EQ(run.window->shows, 1);
            EXPECT_EQ(run.window->hides, 1);
            EXPECT_FALSE(run.window->shown);
            EXPECT_FALSE(run.window->cloaked);
            EXPECT_FALSE(run.window->small);
            EXPECT_EQ(run.window->uncloaks, c.has_native ? 1 : 0);
        }
    }

    TEST(OnglassGuard, EachAbortEndsWithItsLineAndNeverLeavesTheWindowCloaked)
    {
        struct Case {
            const char* name;
            std::function<void(GuardRun&)> set_up;
            OnglassResult result;
            const char* line;
            bool shown_after; // left on the screen
            bool GuardRun::*true_from_150ms = nullptr; // turns true during the 150 ms on glass
        };
        std::vector<Case> cases = {
            { "in use when called", [](GuardRun& r) { r.in_use = true; }, OnglassResult::in_use,
                "[overlay-prewarm] on-glass SKIP: window in use", false },
            { "clip popup open when called", [](GuardRun& r) { r.held = true; }, OnglassResult::held,
                "[overlay-prewarm] on-glass SKIP: held (clipboard popup open)", false },
            { "needed while settling",
                [](GuardRun& r) {
                    r.window->settles_after = -1;
                    r.after_sleep = [](GuardRun& run, auto) {
                        if (run.slept_ms == 50)
                            run.in_use = true;
                    };
                },
                OnglassResult::in_use, "[overlay-prewarm] on-glass ABORT: window in use (pre-uncloak)", true },
            { "session under way before uncloaking", [](GuardRun& r) { r.recent = true; }, OnglassResult::in_use,
                "[overlay-prewarm] on-glass ABORT: capture session started (pre-uncloak)", true },
            { "session started during the 150 ms", {}, OnglassResult::in_use,
                "[overlay-prewarm] on-glass ABORT: capture session started (in 150ms)", true, &GuardRun::recent },
            { "needed just before the hide", {}, OnglassResult::in_use,
                "[overlay-prewarm] on-glass ABORT: window in use (before hide)", true, &GuardRun::in_use },
        };
        for (auto& c : cases) {
            SCOPED_TRACE(c.name);
            GuardRun run;
            if (c.set_up)
                c.set_up(run);
            if (c.true_from_150ms)
                run.after_sleep = [flag = c.true_from_150ms](GuardRun& r, std::chrono::milliseconds d) {
                    if (d == 150ms)
                        r.*flag = true;
                };
            EXPECT_EQ(run.go(), c.result);
            EXPECT_EQ(run.last_line(), c.line);
            EXPECT_FALSE(run.window->cloaked);
            // A window left shown is left whole: whoever needs it shows it
            // at its own place and size.
            EXPECT_FALSE(run.window->small);
            EXPECT_EQ(run.window->shown, c.shown_after);
            EXPECT_EQ(run.window->hides, 0);
        }
    }

    // A run's window, should it stand on a screen, is in every grab's picture: a
    // grab under way keeps a run from showing anything, and a grab that
    // begins during a run waits until the window is hidden again.
    TEST(OnglassGuard, ARunAndAGrabOfTheScreenNeverMeetAtTheCorner)
    {
        CornerGate& corner = corner_gate();
        {
            CornerGrab grab(corner, 0ms);
            GuardRun run;
            EXPECT_EQ(run.go(), OnglassResult::in_use);
            EXPECT_EQ(run.last_line(), "[overlay-prewarm] on-glass SKIP: a grab of the screen is under way");
            EXPECT_EQ(run.window->cloaks, 0);
            EXPECT_EQ(run.window->shows, 0);
        }

        GuardRun run;
        std::future<std::pair<bool, int>> grab;
        run.after_sleep = [&](GuardRun& r, std::chrono::milliseconds) {
            if (r.window->uncloaks == 0 || grab.valid())
                return;
            grab = std::async(std::launch::async, [&corner, window = r.window] {
                bool free = corner.begin_grab(5s);
                int hides = window->hides;
                corner.end_grab();
                return std::pair { free, hides };
            });
            // Long enough for the grab to be waiting when the run goes on.
            std::this_thread::sleep_for(50ms);
        };
        EXPECT_EQ(run.go(), OnglassResult::composited);
        ASSERT_TRUE(grab.valid());
        auto [free, hides_seen] = grab.get();
        EXPECT_TRUE(free);
        EXPECT_EQ(hides_seen, 1) << "the grab went on while the window was on the screen";

        // A run that a session took over lets a waiting grab go at once.
        GuardRun taken;
        taken.after_sleep = [](GuardRun& r, std::chrono::milliseconds) {
            if (r.window->uncloaks > 0)
                r.recent = true;
        };
        EXPECT_EQ(taken.go(), OnglassResult::in_use);
        EXPECT_TRUE(corner.begin_grab(0ms));
        corner.end_grab();
    }

    TEST(OnglassGuard, WhenTheCallerIsHeldNothingIsCloakedOrShown)
    {
        GuardRun run;
        run.held = true;
        EXPECT_EQ(run.go(), OnglassResult::held);
        EXPECT_EQ(run.window->cloaks, 0);
        EXPECT_EQ(run.window->moves, 0);
        EXPECT_EQ(run.window->shows, 0);
        EXPECT_EQ(run.slept_ms, 0);
    }

    TEST(OnglassGuard, APopupOpenedAtTheShowStepSkipsTheRunWithTheWindowUncloaked)
    {
        GuardRun run;
        // Not held on the worker's first look; held by the time the main
        // thread runs the show.
        bool first = true;
        auto window = run.window;
        OnglassSeams seams {
            .sleep = [](auto) { return true; },
            .session_recent = {},
            .log = [&](std::string_view line) { run.lines.emplace_back(line); },
        };
        auto result = onglass_guard(window, seams, "[toast-prewarm]", {}, [&] {
            bool h = !first;
            first = false;
            return h;
        });
        EXPECT_EQ(result, OnglassResult::held);
        EXPECT_EQ(run.last_line(), "[toast-prewarm] on-glass SKIP: held at show (clipboard popup open)");
        EXPECT_EQ(window->shows, 0);
        EXPECT_FALSE(window->cloaked);
    }

    TEST(OnglassGuard, AMainThreadBusyPast500MsIsTheBeforeHideAbortAndItsLateStepsStillRunSafely)
    {
        auto window = std::make_shared<FakeWindow>();
        window->main_busy = true;
        std::vector<std::string> lines;
        {
            OnglassSeams seams {
                .sleep = [](auto) { return true; },
                .session_recent = {},
                .log = [&](std::string_view line) { lines.emplace_back(line); },
            };
            EXPECT_EQ(onglass_guard(window, seams, "[countdown-prewarm]", {}, {}), OnglassResult::in_use);
        }
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "[countdown-prewarm] on-glass ABORT: window in use (before hide)");
        EXPECT_FALSE(window->cloaked);
        // The main thread comes back after the guard returned: its late show
        // puts nothing on the screen, its hide still runs.
        ASSERT_EQ(window->late.size(), 2u);
        window->main_busy = false;
        for (auto& step : window->late)
            step();
        EXPECT_EQ(window->shows, 0);
        EXPECT_EQ(window->hides, 1);
        EXPECT_FALSE(window->shown);
        EXPECT_FALSE(window->small);
    }

    // An absent overlay that counts the composing rituals a start runs.
    struct RitualCount final : RegionOverlayWindows {
        int refreshes = 0;
        bool overlay_exists() override { return false; }
        std::expected<bool, std::string> overlay_visible() override { return false; }
        std::expected<void, std::string> create_overlay() override { return {}; }
        void hide_overlay() override { }
        void hide_overlay_for_session() override { }
        void freeze_window_hide() override { }
        bool refresh_overlay_onglass() override
        {
            ++refreshes;
            return true;
        }
    };

    TEST(CompositeStale, TheMarkMakesTheNextSessionRunTheRitualAndIsNeverZero)
    {
        struct Case {
            const char* name;
            std::chrono::milliseconds wall; // since the Unix epoch
            std::uint64_t stamp;
        };
        for (auto c : { Case { "an ordinary day", 1'700'000'000'000ms, 1'700'000'000'000 - 180'001 },
                 Case { "a clock near the epoch", 180'001ms, 1 }, Case { "at the epoch", 0ms, 1 } }) {
            SCOPED_TRACE(c.name);
            testing::FakeClock clock;
            clock.set_wall(std::chrono::system_clock::time_point(c.wall));
            auto overlay = std::make_shared<RitualCount>();
            const int& refreshes = overlay->refreshes;
            RegionSessions sessions(clock, { .overlay = overlay });
            sessions.last_onglass_composite_ms.store(c.wall.count());
            sessions.mark_composite_stale();
            EXPECT_EQ(sessions.last_onglass_composite_ms.load(), c.stamp);
            if (c.wall.count() > 0)
                clock.sleep_for(1ms);
            ASSERT_TRUE(sessions.start({}));
            EXPECT_EQ(refreshes, c.wall.count() > 0 ? 1 : 0);
        }
    }

}
}
