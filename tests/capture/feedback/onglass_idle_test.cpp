#include "capture/feedback/onglass_idle.h"
#include "windowing/heal_gate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    constexpr std::uint64_t t0 = 1'700'000'000'000;

    // The refresh's world: a fake clock in Unix ms, the stamps, the two
    // windows and a guard that records its runs and answers as told.
    struct IdleWorld {
        std::uint64_t now = t0;
        std::uint64_t composite = t0 - 200'000;
        bool recent = false, capture_busy = false, popup = false, toast_shown = false;
        // Whether the overlay's ritual composes it (false: no overlay, or
        // the ritual gave up).
        bool overlay_composes = true;
        // Runs inside the overlay's ritual.
        std::function<void()> during_overlay;
        int countdown = 0;
        std::map<std::string, bool, std::less<>> windows { { "shot-toast", false }, { "countdown", false } };
        std::map<std::string, OnglassResult, std::less<>> answers;
        // Runs inside the guard of `label` (a capture starting meanwhile).
        std::map<std::string, std::function<void()>, std::less<>> during;
        std::vector<std::string> steps, lines, checks;
        std::vector<std::function<void()>> spawned, main_queue;
    };

    // The program around the refresh, answering from the world and noting
    // the steps that change it.
    struct WorldIdleHost final : OnglassIdleHost {
        IdleWorld& w;
        explicit WorldIdleHost(IdleWorld& world)
            : w(world)
        {
        }
        bool session_recent() override { return w.recent; }
        bool capture_busy() override { return w.capture_busy; }
        std::uint64_t last_composite_ms() override { return w.composite; }
        void mark_composite_stale() override
        {
            w.steps.push_back("mark stale");
            w.composite = w.now - 180'001;
        }
        bool clip_popup_held() override { return w.popup; }
        bool refresh_overlay() override
        {
            w.steps.push_back("overlay ritual");
            if (w.during_overlay)
                w.during_overlay();
            w.composite = w.now;
            return w.overlay_composes;
        }
        void prewarm_overlay() override { w.steps.push_back("overlay warm-up"); }
        bool window_exists(std::string_view label) override { return w.windows.contains(label); }
        bool window_visible(std::string_view label) override
        {
            auto found = w.windows.find(label);
            return found != w.windows.end() && found->second;
        }
        OnglassResult guard(std::string_view label, std::string_view tag, std::function<bool()> in_use,
            std::function<bool()> held) override
        {
            w.steps.push_back(std::string(tag) + " " + std::string(label));
            if (auto hook = w.during.find(label); hook != w.during.end())
                hook->second();
            // The predicates handed over are the caller's live tests.
            if (in_use && in_use())
                return OnglassResult::in_use;
            if (held && held())
                return OnglassResult::held;
            auto answer = w.answers.find(label);
            return answer == w.answers.end() ? OnglassResult::composited : answer->second;
        }
        bool toast_in_use() override { return w.toast_shown; }
        int countdown_active() override { return w.countdown; }
        bool place_countdown() override
        {
            w.steps.push_back("countdown placed");
            return true;
        }
    };

    struct IdleFixture : IdleWorld {
        windowing::HealGate heal { {
            .now_ms = [this] { return now; },
            .session_recent = [this] { return recent; },
            .post = [this](std::function<void()> step) {
                main_queue.push_back(std::move(step));
                return true;
            },
            .ghost_check = [this](std::string_view reason, std::optional<std::string_view> label) {
                checks.push_back(std::string(reason) + " " + std::string(label.value_or("*")));
            },
            .log = [this](std::string_view line) { lines.emplace_back(line); },
        } };
        // The idle refresh passes the helpers' repair gate, as in the program.
        OnglassIdle idle { {
            .now_ms = [this] { return now; },
            .spawn = [this](std::function<void()> work) { spawned.push_back(std::move(work)); },
            .host = std::make_shared<WorldIdleHost>(*this),
            .log = [this](std::string_view line) { lines.emplace_back(line); },
            .heal_busy = [this] { return heal.busy().busy(now, [this](std::string_view line) { lines.emplace_back(line); }); },
            .claim_refresh = [this] { return !heal.idle_refresh_running().exchange(true); },
            .end_refresh = [this] { heal.idle_refresh_running().store(false); },
            .heal = [this](std::string_view reason) { heal.heal_on_main_unless_busy(reason); },
        } };

        void run_main()
        {
            for (auto& step : std::exchange(main_queue, {}))
                step();
        }
    };

    constexpr std::string_view deferred = "[onglass-guard] idle refresh deferred: clipboard popup open (L401)";

    TEST(OnglassIdleCheck, StartsOneRefreshOnlyWhenTheCompositionIsStaleAndNothingCaptures)
    {
        struct Case {
            const char* name;
            std::function<void(IdleFixture&)> arrange;
            bool starts;
        };
        const Case cases[] = {
            { "stale for 200 s", [](IdleFixture&) {}, true },
            { "exactly 180 s old", [](IdleFixture& f) { f.composite = f.now - 180'000; }, true },
            { "179,999 ms old", [](IdleFixture& f) { f.composite = f.now - 179'999; }, false },
            // Never composed yet: the start-up warm-up does the first one.
            { "never composed", [](IdleFixture& f) { f.composite = 0; }, false },
            { "a region session is recent", [](IdleFixture& f) { f.recent = true; }, false },
            { "another capture runs", [](IdleFixture& f) { f.capture_busy = true; }, false },
            { "a rebuild holds the busy mark",
                [](IdleFixture& f) { (void)f.heal.busy().try_begin(f.now - 1'000, [](std::string_view) {}); }, false },
            // The wedged mark is cleared and the refresh starts in the same look.
            { "the busy mark is 121 s old",
                [](IdleFixture& f) { (void)f.heal.busy().try_begin(f.now - 121'000, [](std::string_view) {}); }, true },
            { "a refresh runs already", [](IdleFixture& f) { f.heal.idle_refresh_running().store(true); }, false },
            { "the clip popup is open", [](IdleFixture& f) { f.popup = true; }, false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            IdleFixture f;
            c.arrange(f);
            f.idle.check();
            EXPECT_EQ(f.spawned.size(), c.starts ? 1u : 0u);
            if (c.starts) {
                EXPECT_TRUE(f.heal.idle_refresh_running().load());
                // A second look while it runs starts no other.
                f.idle.check();
                EXPECT_EQ(f.spawned.size(), 1u);
            }
        }
    }

    TEST(OnglassIdleCheck, AnOpenPopupIsLoggedOncePerDeferral)
    {
        IdleFixture f;
        f.popup = true;
        for (int i = 0; i < 3; ++i)
            f.idle.check();
        EXPECT_EQ(f.lines, (std::vector<std::string> { std::string(deferred) }));
        // The popup closes: the refresh starts and runs; the next deferral
        // is logged again.
        f.popup = false;
        f.idle.check();
        ASSERT_EQ(f.spawned.size(), 1u);
        std::exchange(f.spawned, {})[0]();
        f.composite = f.now - 190'000;
        f.popup = true;
        f.idle.check();
        f.idle.check();
        EXPECT_EQ(std::count(f.lines.begin(), f.lines.end(), std::string(deferred)), 2);
    }

    // A composed overlay is left as its warm-up leaves it: no warm-up follows.
    TEST(OnglassIdleRefresh, RunsTheRitualsInTurnThenFreesTheGateAndAsksForTheIdleRepair)
    {
        IdleFixture f;
        f.idle.check();
        ASSERT_EQ(f.spawned.size(), 1u);
        std::exchange(f.spawned, {})[0]();
        EXPECT_EQ(f.steps,
            (std::vector<std::string> {
                "overlay ritual", "[toast-prewarm] shot-toast", "[countdown-prewarm] countdown" }));
        EXPECT_EQ(f.lines.front(), "[onglass-guard] idle refresh: composite stale — ritual + prewarm (L401)");
        EXPECT_FALSE(f.heal.idle_refresh_running().load());
        // The repair is asked for after the flag is down, so the gate lets it through.
        f.run_main();
        EXPECT_EQ(f.checks, (std::vector<std::string> { "idle *" }));
        EXPECT_EQ(f.composite, f.now);
    }

    TEST(OnglassIdleRefresh, EachRitualStaysAwayFromAWindowInUseOrACapture)
    {
        struct Case {
            const char* name;
            std::function<void(IdleFixture&)> arrange;
            std::vector<std::string> steps;
            std::vector<std::string> lines; // after the first line
        };
        const std::string toast = "[toast-prewarm] shot-toast", countdown = "[countdown-prewarm] countdown";
        const Case cases[] = {
            // The overlay that could not be composed (none yet, or its
            // ritual gave up) is warmed up, which makes it when missing.
            { "the overlay's ritual did not compose it", [](IdleFixture& f) { f.overlay_composes = false; },
                { "overlay ritual", "overlay warm-up", toast, countdown }, {} },
            { "a session starts during the overlay's ritual",
                [](IdleFixture& f) {
                    f.overlay_composes = false;
                    f.during_overlay = [&f] { f.recent = true; };
                },
                { "overlay ritual" }, {} },
            { "a toast is shown", [](IdleFixture& f) { f.toast_shown = true; },
                { "overlay ritual", countdown }, {} },
            { "the toast window is visible", [](IdleFixture& f) { f.windows["shot-toast"] = true; },
                { "overlay ritual", countdown }, {} },
            { "no toast window", [](IdleFixture& f) { f.windows.erase("shot-toast"); },
                { "overlay ritual", countdown }, {} },
            // Nobody composed the toast: the next session composes itself.
            { "the clip popup is open", [](IdleFixture& f) { f.popup = true; },
                { "overlay ritual", "mark stale", countdown },
                { "[toast-prewarm] on-glass SKIP: held (clipboard popup open)" } },
            { "the toast's ritual was held at show",
                [](IdleFixture& f) { f.answers["shot-toast"] = OnglassResult::held; },
                { "overlay ritual", toast, "mark stale", countdown }, {} },
            { "a countdown runs", [](IdleFixture& f) { f.countdown = 1; }, { "overlay ritual", toast }, {} },
            { "the countdown window is visible", [](IdleFixture& f) { f.windows["countdown"] = true; },
                { "overlay ritual", toast }, {} },
            { "a countdown starts during its ritual",
                [](IdleFixture& f) { f.during["countdown"] = [&f] { f.countdown = 1; }; },
                { "overlay ritual", toast, countdown, "countdown placed" },
                { "[countdown-prewarm] countdown started during the ritual -> placed back" } },
            // A session that begins during the toast's ritual: the overlay
            // is done, the countdown is left alone.
            { "a session starts during the toast's ritual",
                [](IdleFixture& f) { f.during["shot-toast"] = [&f] { f.recent = true; }; },
                { "overlay ritual", toast }, {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            IdleFixture f;
            c.arrange(f);
            f.heal.idle_refresh_running().store(true);
            f.idle.refresh();
            EXPECT_EQ(f.steps, c.steps);
            std::vector<std::string> after(f.lines.begin() + 1, f.lines.end());
            EXPECT_EQ(after, c.lines);
            EXPECT_FALSE(f.heal.idle_refresh_running().load());
        }

        // A session under way from the start: no ritual at all, only the
        // flag comes down (the repair is the gate's to refuse).
        IdleFixture live;
        live.recent = true;
        live.heal.idle_refresh_running().store(true);
        live.idle.refresh();
        EXPECT_TRUE(live.steps.empty());
        live.run_main();
        EXPECT_TRUE(live.checks.empty());
        EXPECT_FALSE(live.heal.idle_refresh_running().load());
    }

    TEST(OnglassIdleKeeper, LooksEveryIntervalUntilTheGroupStops)
    {
        IdleFixture f;
        f.composite = 0;
        std::vector<std::chrono::milliseconds> waits;
        f.idle.keep([&](std::chrono::milliseconds d) {
            waits.push_back(d);
            // Stale from the third look on; the group stops at the fifth wait.
            if (waits.size() == 3)
                f.composite = f.now - 180'000;
            return waits.size() < 5;
        });
        EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>(5, onglass_idle_interval));
        EXPECT_EQ(f.spawned.size(), 1u);
    }

}
}
