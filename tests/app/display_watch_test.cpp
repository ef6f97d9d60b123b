#include "app/display_watch.h"

#include "log_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    constexpr std::uint64_t watch_t0 = 1'700'000'000'000;
    const std::string two = "[A (0,0) 960x1080@60][B (960,0) 960x1080@60]";
    const std::string one = "[A (0,0) 960x1080@60]";

    // Time moves only by the watch's sleeps; the signature is scripted by
    // the time since the start, and the watch ends at `end_ms`.
    struct WatchDesk {
        std::uint64_t now = watch_t0;
        std::uint64_t end_ms = 200'000;
        std::function<std::string(std::uint64_t elapsed)> script = [](std::uint64_t) { return two; };
        std::deque<std::function<void()>> threads;
        std::function<std::optional<bool>()> language = [] { return std::optional<bool>(true); };
        bool vault = true; // the user set up a vault
        std::vector<std::string> lines, steps;
        int canaries = 0;
        // Each look at the signature: the time since the start, what it showed.
        std::vector<std::pair<std::uint64_t, std::string>> looks;
        base::DisplayGeneration passes_see;
        DisplayWatch watch { {
            .now_ms = [this] { return now; },
            .sleep = [this](std::chrono::milliseconds d) {
                now += std::uint64_t(d.count());
                return now - watch_t0 <= end_ms;
            },
            // The server here tells of every change of the script: a rest
            // ends at the first 2 s step that shows one.
            .wait = [this](std::chrono::milliseconds d, const std::function<bool()>& woken) {
                const std::string before = script(now - watch_t0);
                for (std::uint64_t waited = 0; !woken() && waited < std::uint64_t(d.count()); waited += 2'000) {
                    now += 2'000;
                    if (script(now - watch_t0) != before)
                        break;
                }
                return now - watch_t0 <= end_ms;
            },
            .spawn = [this](std::function<void()> work) { threads.push_back(std::move(work)); },
            .signature = [this] {
                looks.emplace_back(now - watch_t0, script(now - watch_t0));
                return looks.back().second;
            },
            .compositor = [] { return std::optional<std::uint64_t>(7); },
            .invalidate_session = [this] { steps.push_back("invalidate"); },
            .edge_rewake = [this] { steps.push_back("rewake"); },
            .soft_heal = [this] { steps.push_back("soft heal"); },
            .hard_heal = [this] { steps.push_back("hard heal"); },
            .canary = [this](std::string_view) { ++canaries; },
            .session_locked = [this](std::string_view reason) { steps.push_back("lock " + std::string(reason)); },
            .notify = [this](std::string_view title, std::string_view) { steps.push_back("notify " + std::string(title)); },
            .secrets_kept = [this] { return vault; },
            .english = [this] { return language(); },
            .log = [this](std::string_view line) { lines.emplace_back(line); },
            .generation = &passes_see,
        } };

        std::vector<std::string> lines_with(std::string_view part) const { return testing::lines_holding(lines, part); }
    };

    TEST(DisplayWatch, ANoticeWithoutAChangeLooksLikeADriverResetUnlessAWakeExplainsIt)
    {
        WatchDesk desk;
        desk.watch.display_changed();
        desk.watch.display_changed();
        desk.watch.display_changed();
        ASSERT_EQ(desk.threads.size(), 1u); // one policy thread covers the three
        desk.threads.front()();
        EXPECT_EQ(desk.lines.back(), "[display-policy] fingerprint-unchanged WM_DISPLAYCHANGE (driver-reset signature) → hard heal");
        EXPECT_EQ(desk.steps.back(), "hard heal");

        WatchDesk woke;
        woke.watch.power_changed(platform::PowerEvent::resumed);
        woke.watch.display_changed();
        woke.threads.front()();
        EXPECT_EQ(woke.lines.back(), "[display-policy] skip: within 90s of a power event (normal resume)");
        EXPECT_EQ(woke.steps, (std::vector<std::string> { "invalidate", "rewake", "soft heal", "invalidate", "rewake", "soft heal" }));
    }

    TEST(DisplayWatch, AMonitorOffAndOnRunsThePolicyOnceAndOneGoneForGoodHealsAtOnce)
    {
        // Off at 20 s, back at 30 s: the poll's drop wait sees it come back.
        WatchDesk blip;
        blip.script = [](std::uint64_t t) { return t >= 20'000 && t < 30'000 ? one : two; };
        blip.end_ms = 60'000;
        // The server's notice of a change came within the last 120 s.
        blip.watch.display_changed();
        blip.watch.poll_loop();
        EXPECT_EQ(blip.lines_with("display count dropped").size(), 1u);
        EXPECT_EQ(blip.lines_with("→ hard heal"),
            std::vector<std::string> { "[display-policy] display blip returned to baseline (L544) → hard heal" });
        EXPECT_EQ(std::count(blip.steps.begin(), blip.steps.end(), "hard heal"), 1);

        WatchDesk gone;
        gone.script = [](std::uint64_t t) { return t >= 20'000 ? one : two; };
        gone.end_ms = 90'000;
        gone.watch.poll_loop();
        EXPECT_EQ(gone.lines_with("config changed"), std::vector<std::string> { "[display-watch] config changed: " + two + " -> " + one });
        EXPECT_EQ(gone.watch.baseline(), one);
        EXPECT_EQ(std::count(gone.steps.begin(), gone.steps.end(), "hard heal"), 1);
        EXPECT_TRUE(gone.lines_with("display-policy").empty()); // not through the rate-limited policy
        // The change and its settle are counted where the rebuild passes look.
        EXPECT_GE(gone.passes_see.count.load(), 1u);
        EXPECT_EQ(gone.passes_see.count.load(), gone.watch.generation());
    }

    // On X11 the server's notice comes after the change: the monitors it
    // reads then are already the new ones, which is no driver reset.
    TEST(DisplayWatch, AChangeTheServerTellsOfAfterItHappenedIsHealedOnce)
    {
        WatchDesk desk;
        desk.end_ms = 90'000;
        bool told = false;
        desk.script = [&](std::uint64_t t) {
            if (t < 30'000)
                return two;
            if (!std::exchange(told, true)) {
                desk.watch.display_changed();
                // The policy's thread runs meanwhile, on the same clock.
                auto policy = std::move(desk.threads.front());
                desk.threads.pop_front();
                policy();
            }
            return one;
        };
        desk.watch.poll_loop();
        ASSERT_TRUE(told);
        EXPECT_EQ(desk.lines_with("config changed"), std::vector<std::string> { "[display-watch] config changed: " + two + " -> " + one });
        EXPECT_EQ(desk.lines_with("[display-policy]"),
            std::vector<std::string> { "[display-policy] fingerprint changed after settle → display-watch handles" });
        EXPECT_EQ(std::count(desk.steps.begin(), desk.steps.end(), "hard heal"), 1);
    }

    // At rest the signature is read only with the canary's look every 10 s;
    // a change the server tells of is read at once.
    TEST(DisplayWatch, AtRestItLooksOnlyWithTheCanaryAndAToldChangeAtOnce)
    {
        WatchDesk quiet;
        quiet.end_ms = 600'000;
        quiet.watch.poll_loop();
        EXPECT_GT(quiet.canaries, 0);
        EXPECT_EQ(quiet.looks.size(), std::size_t(quiet.canaries) + 1) << "the baseline, then only the canary's looks";

        WatchDesk told;
        told.end_ms = 60'000;
        told.script = [](std::uint64_t t) { return t >= 21'000 ? one : two; };
        told.watch.poll_loop();
        auto first = std::find_if(told.looks.begin(), told.looks.end(), [](const auto& look) { return look.second == one; });
        ASSERT_NE(first, told.looks.end());
        EXPECT_EQ(first->first, 21'000u) << "read at the notice, not at the next canary's look (25 s)";
        EXPECT_EQ(told.lines_with("config changed").size(), 1u);
    }

    TEST(DisplayWatch, ThePolicyActsOncePerIntervalAndTellsTheUserOfRepeatedResets)
    {
        WatchDesk desk;
        EXPECT_TRUE(desk.watch.apply_policy("first", 300'000));
        desk.now += 120'000;
        EXPECT_FALSE(desk.watch.apply_policy("display blip returned to baseline (L544)", 300'000));
        EXPECT_EQ(desk.lines.back(), "[display-policy] skip: rate-limited (display blip returned to baseline (L544))");
        desk.now += 60'000;
        EXPECT_TRUE(desk.watch.apply_policy("DWM restarted (L544)", 60'000));
        EXPECT_EQ(desk.steps.back(), "notify Display issue detected");
        desk.now += 60'000;
        EXPECT_TRUE(desk.watch.apply_policy("DWM restarted (L544)", 60'000));
        EXPECT_EQ(std::count(desk.steps.begin(), desk.steps.end(), "notify Display issue detected"), 1); // once per 30 min
    }

    TEST(DisplayWatch, SleepLocksAndWakeHealsInOrderAndAFailedWatchIsToldOnce)
    {
        WatchDesk desk;
        desk.watch.power_changed(platform::PowerEvent::suspending);
        desk.watch.power_changed(platform::PowerEvent::resumed);
        desk.watch.power_changed(platform::PowerEvent::session_locked);
        desk.watch.power_changed(platform::PowerEvent::session_unlocked);
        EXPECT_EQ(desk.steps, (std::vector<std::string> { "lock sleep", "invalidate", "invalidate", "rewake", "soft heal", "lock session-lock" }));
        EXPECT_EQ(desk.lines, (std::vector<std::string> { "[power] WM_POWERBROADCAST ev=0x0004", "[power] WM_POWERBROADCAST ev=0x0007", "[power] session locked" }));

        desk.watch.power_watch_failed("no system bus");
        desk.watch.power_watch_failed("no system bus");
        EXPECT_EQ(desk.lines_with("watch unavailable").size(), 2u);
        EXPECT_EQ(std::count(desk.steps.begin(), desk.steps.end(), "notify Sleep and lock watch unavailable"), 1);
    }

    // Without a vault nothing would be locked at a sleep or a lock, so a
    // watch that cannot see them is no news to tell the user, at start or later.
    TEST(DisplayWatch, AFailedWatchIsToldOnlyToAUserWithAVault)
    {
        for (bool const at_start : { false, true }) {
            SCOPED_TRACE(at_start ? "at start" : "with the settings loaded");
            WatchDesk desk;
            desk.vault = false;
            if (at_start)
                desk.language = [] { return std::optional<bool>(); };
            desk.watch.power_watch_failed("no system bus");
            while (!desk.threads.empty()) {
                auto thread = std::move(desk.threads.front());
                desk.threads.pop_front();
                thread();
            }
            EXPECT_TRUE(desk.steps.empty());
            EXPECT_EQ(desk.lines_with("watch unavailable").size(), 1u);
            EXPECT_EQ(desk.lines_with("no vault to lock").size(), 1u);
        }
    }

    // The power watch starts before the settings are loaded: its failure is
    // told once the interface's language is known, not in a guessed one.
    TEST(DisplayWatch, AFailureAtStartIsToldInTheLanguageTheSettingsThenName)
    {
        struct Case {
            std::optional<bool> loaded; // the language once the settings are in; none: they never come
            const char* told;
        };
        const Case cases[] = {
            { true, "notify Sleep and lock watch unavailable" },
            { false, "notify スリープとロックを検知できません" },
            { std::nullopt, "notify スリープとロックを検知できません" }, // told all the same, within the bound
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.told);
            WatchDesk desk;
            auto const loads_at = desk.now + 3'000;
            desk.language = [&desk, &c, loads_at]() -> std::optional<bool> {
                return desk.now >= loads_at ? c.loaded : std::nullopt;
            };
            desk.watch.power_watch_failed("no system bus");
            EXPECT_TRUE(desk.steps.empty()); // the language is not known yet
            ASSERT_EQ(desk.threads.size(), 1u);
            desk.threads.front()();
            EXPECT_EQ(desk.steps, std::vector<std::string> { c.told });
        }
    }

}
}
