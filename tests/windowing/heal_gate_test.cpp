#include "windowing/heal_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace orvane::windowing {
namespace {

    using namespace std::chrono_literals;

    constexpr std::uint64_t t0 = 1'700'000'000'000;
    constexpr std::string_view stale_line
        = "[hard-heal] WATCHDOG: busy >120s — clearing stale flag (worker likely wedged on a dead main thread)";

    TEST(HealBusy, AMarkIsHeldFor120sAndClearedOnceAfterwards)
    {
        struct Case {
            const char* name;
            std::uint64_t started;
            std::uint64_t now;
            bool busy;
        };
        for (auto c : {
                 Case { "just taken", t0, t0, true },
                 Case { "at 120,000 ms", t0, t0 + 120'000, true },
                 Case { "at 120,001 ms", t0, t0 + 120'001, false },
                 // A clock set back never makes a running pass stale.
                 Case { "stamped in the future", t0, t0 - 5'000, true },
             }) {
            SCOPED_TRACE(c.name);
            HealBusy mark;
            std::vector<std::string> lines;
            auto log = [&](std::string_view line) { lines.emplace_back(line); };
            auto owner = mark.try_begin(c.started, log);
            ASSERT_TRUE(owner);
            EXPECT_EQ(mark.busy(c.now, log), c.busy);
            // The second look finds the same answer, and logs nothing new.
            EXPECT_EQ(mark.busy(c.now, log), c.busy);
            EXPECT_EQ(mark.stale_clears(), c.busy ? 0u : 1u);
            EXPECT_EQ(lines, c.busy ? std::vector<std::string> {} : std::vector<std::string> { std::string(stale_line) });
        }
    }

    TEST(HealBusy, OnePassHoldsTheMarkAndAWedgedPassIsDisowned)
    {
        HealBusy mark;
        auto quiet = [](std::string_view) {};
        auto first = mark.try_begin(t0, quiet);
        ASSERT_TRUE(first);
        EXPECT_FALSE(mark.try_begin(t0 + 1'000, quiet));
        // The first pass never ends; after the stale rule a new one begins.
        auto second = mark.try_begin(t0 + 121'000, quiet);
        ASSERT_TRUE(second);
        EXPECT_NE(*first, *second);
        // The wedged pass waking up must not clear the new pass's mark.
        mark.end(*first);
        EXPECT_TRUE(mark.busy(t0 + 122'000, quiet));
        mark.end(*second);
        EXPECT_FALSE(mark.busy(t0 + 122'000, quiet));
    }

    struct GateFixture {
        std::uint64_t now = t0;
        bool recent = false;
        bool post_ok = true;
        std::vector<std::function<void()>> main_queue;
        std::vector<std::string> checks, lines;
        std::vector<std::chrono::milliseconds> slept;
        int stop_after_sleeps = -1;
        std::vector<std::function<void()>> threads;
        std::function<void()> on_sleep;
        HealGate gate { {
            .now_ms = [this] { return now; },
            .session_recent = [this] { return recent; },
            .post = [this](std::function<void()> step) {
                if (post_ok)
                    main_queue.push_back(std::move(step));
                return post_ok;
            },
            .ghost_check = [this](std::string_view reason, std::optional<std::string_view> label) {
                checks.push_back(std::string(reason) + " " + std::string(label.value_or("*")));
            },
            .spawn = [this](std::function<void()> work) { threads.push_back(std::move(work)); },
            .sleep = [this](std::chrono::milliseconds d) {
                if (stop_after_sleeps == int(slept.size()))
                    return false;
                slept.push_back(d);
                now += std::uint64_t(d.count());
                if (on_sleep)
                    on_sleep();
                return true;
            },
            .log = [this](std::string_view line) { lines.emplace_back(line); },
        } };

        void run_main()
        {
            for (auto& step : std::exchange(main_queue, {}))
                step();
        }
    };

    TEST(HealGate, TheGhostCheckRunsOnTheMainThreadOnlyWhenNothingHoldsItBack)
    {
        struct Case {
            const char* name;
            std::function<void(GateFixture&)> arrange;
            bool checked;
        };
        const Case cases[] = {
            { "nothing holds it back", [](GateFixture&) {}, true },
            { "a region session is recent", [](GateFixture& f) { f.recent = true; }, false },
            { "the idle refresh runs", [](GateFixture& f) { f.gate.idle_refresh_running().store(true); }, false },
            { "a pass holds the mark",
                [](GateFixture& f) { (void)f.gate.busy().try_begin(f.now - 60'000, [](std::string_view) {}); }, false },
            // A mark left behind by a wedged pass is cleared and the check runs.
            { "a pass held it for over 120 s",
                [](GateFixture& f) { (void)f.gate.busy().try_begin(f.now - 120'001, [](std::string_view) {}); }, true },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            GateFixture f;
            c.arrange(f);
            f.gate.heal_on_main_unless_busy("close", "flash");
            EXPECT_TRUE(f.checks.empty()) << "ran before the main thread did";
            f.run_main();
            EXPECT_EQ(f.checks, c.checked ? std::vector<std::string> { "close flash" } : std::vector<std::string> {});
        }
        GateFixture all;
        all.gate.heal_on_main_unless_busy("idle");
        all.run_main();
        EXPECT_EQ(all.checks, (std::vector<std::string> { "idle *" }));

        GateFixture stale;
        (void)stale.gate.busy().try_begin(stale.now - 200'000, [](std::string_view) {});
        stale.gate.heal_on_main_unless_busy("startup");
        EXPECT_EQ(stale.lines, (std::vector<std::string> { std::string(stale_line) }));
        EXPECT_EQ(stale.gate.busy().stale_clears(), 1u);
    }

    TEST(HealGate, ScheduledStepsWaitTheirPausesInTurnAndEachAsksAgain)
    {
        GateFixture f;
        f.gate.schedule_heal_steps("countdown-prewarm", { 300ms, 1500ms, 6000ms });
        ASSERT_EQ(f.threads.size(), 1u);
        // Each step asks after its own pause; a session that starts after the
        // first step makes the gate skip the later ones.
        f.on_sleep = [&f] {
            f.run_main();
            f.recent = f.slept.size() >= 2;
        };
        std::exchange(f.threads, {})[0]();
        f.run_main();
        EXPECT_EQ(f.slept, (std::vector<std::chrono::milliseconds> { 300ms, 1500ms, 6000ms }));
        EXPECT_EQ(f.checks, (std::vector<std::string> { "countdown-prewarm *" }));

        // A stop during the second pause ends the thread there.
        GateFixture stopped;
        stopped.stop_after_sleeps = 1;
        stopped.gate.schedule_heal_steps("startup", { 1000ms, 4000ms, 15000ms, 40000ms }, "flash");
        std::exchange(stopped.threads, {})[0]();
        stopped.run_main();
        EXPECT_EQ(stopped.slept, (std::vector<std::chrono::milliseconds> { 1000ms }));
        EXPECT_EQ(stopped.checks, (std::vector<std::string> { "startup flash" }));
    }

}
}
