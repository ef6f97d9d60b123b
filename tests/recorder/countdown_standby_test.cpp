#include "recorder/countdown_standby.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vector>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;

    // A dial that notes its payloads; Esc goes down at a chosen moment.
    class DialScreen final : public StartScreen {
    public:
        bool esc_down() override { return esc_at && *now >= *esc_at; }
        bool show_dial(const std::string& payload) override
        {
            shown = payload;
            return has_dial;
        }
        void tick_dial(const std::string& payload) override
        {
            ticks.push_back(nlohmann::json::parse(payload));
        }
        void hide_dial() override { ++hides; }
        void show_adjustable_frame(const platform::ScreenRect&) override { }
        void show_fixed_frame(const platform::ScreenRect&) override { }
        std::optional<platform::ScreenRect> take_adjusted_frame() override { return std::nullopt; }
        void hide_frame() override { }

        const Clock::time_point* now = nullptr;
        std::optional<Clock::time_point> esc_at;
        bool has_dial = true;
        std::string shown;
        std::vector<nlohmann::json> ticks;
        int hides = 0;
    };

    struct Run {
        bool result = false;
        std::vector<std::string> lines;
        DialScreen screen;
        int count_seen_during = 0;
    };

    // A countdown on a clock that moves only by its own sleeps.
    Run count_down(std::uint32_t seconds, std::optional<std::chrono::milliseconds> esc_after,
        std::optional<std::chrono::milliseconds> stop_after, bool has_dial = true)
    {
        Run run;
        Clock::time_point now {};
        std::atomic<int> count { 0 };
        CountdownState state;
        state.count = &count;
        run.screen.now = &now;
        run.screen.has_dial = has_dial;
        if (esc_after)
            run.screen.esc_at = Clock::time_point {} + *esc_after;
        CountdownSeams seams { .screen = &run.screen,
            .stopped = [&] { return stop_after && now - Clock::time_point {} >= *stop_after; },
            .state = &state,
            .log = [&](std::string_view line) { run.lines.emplace_back(line); },
            .now = [&] { return now; },
            .sleep =
                [&](std::chrono::milliseconds d) {
                    run.count_seen_during = std::max(run.count_seen_during, count.load());
                    EXPECT_TRUE(state.active.load());
                    now += d;
                } };
        run.result = run_countdown(seams, seconds);
        EXPECT_EQ(count.load(), 0);
        EXPECT_FALSE(state.active.load());
        EXPECT_FALSE(state.deadline);
        return run;
    }

    TEST(RecordingCountdown, ThreeSecondsTickEveryTenthAndEndDone)
    {
        auto run = count_down(3, std::nullopt, std::nullopt);
        EXPECT_TRUE(run.result);
        EXPECT_EQ(run.screen.shown, R"({"total":3,"kind":"video"})");
        ASSERT_EQ(run.screen.ticks.size(), 30u);
        EXPECT_DOUBLE_EQ(run.screen.ticks.front()["remaining"].get<double>(), 3.0);
        EXPECT_NEAR(run.screen.ticks.back()["remaining"].get<double>(), 0.1, 1e-9);
        EXPECT_EQ(run.screen.ticks.front()["kind"], "video");
        EXPECT_EQ(run.screen.hides, 1);
        EXPECT_EQ(run.count_seen_during, 1);
        EXPECT_EQ(run.lines,
            (std::vector<std::string> { "video COUNTDOWN begin secs=3 pill_window=true",
                "video COUNTDOWN end ok=true reason=done after 3000ms" }));
    }

    TEST(RecordingCountdown, EscAndStopEndItWithinATurn)
    {
        struct Case {
            const char* name;
            std::optional<std::chrono::milliseconds> esc_after, stop_after;
            std::string end_line;
        };
        const std::vector<Case> cases = {
            { "esc half a second in", 500ms, std::nullopt,
                "video COUNTDOWN end ok=false reason=esc after 500ms" },
            { "a stop", std::nullopt, 1200ms, "video COUNTDOWN end ok=false reason=stop after 1200ms" },
            { "esc wins over a stop at the same turn", 300ms, 300ms,
                "video COUNTDOWN end ok=false reason=esc after 300ms" },
        };
        for (const auto& c : cases) {
            auto run = count_down(5, c.esc_after, c.stop_after);
            EXPECT_FALSE(run.result) << c.name;
            ASSERT_EQ(run.lines.size(), 2u) << c.name;
            EXPECT_EQ(run.lines[1], c.end_line) << c.name;
            EXPECT_EQ(run.screen.hides, 1) << c.name;
        }
    }

    TEST(RecordingCountdown, WithoutADialItCountsSilentlyAndClampsItsSeconds)
    {
        auto run = count_down(90, std::nullopt, std::nullopt, false);
        EXPECT_TRUE(run.result);
        EXPECT_TRUE(run.screen.ticks.empty());
        EXPECT_EQ(run.screen.hides, 0);
        EXPECT_EQ(run.lines.front(), "video COUNTDOWN begin secs=60 pill_window=false");
        EXPECT_EQ(run.lines.back(), "video COUNTDOWN end ok=true reason=done after 60000ms");
    }

    TEST(StandbySlot, TheUsersFrameReplacesTheRegionAndDropsTheWindow)
    {
        StandbySlot slot;
        EXPECT_FALSE(slot.adjust({ 1, 2, 3, 4 }));
        slot.set({ .since = Clock::now(), .window = 7, .region = { 10, 10, 100, 100 } });
        EXPECT_TRUE(slot.present());
        EXPECT_TRUE(slot.present_now());
        EXPECT_TRUE(slot.adjust({ -20, 5, 0, 0 }));
        auto taken = slot.take();
        ASSERT_TRUE(taken);
        EXPECT_FALSE(taken->window);
        EXPECT_EQ(taken->region.x, -20);
        EXPECT_EQ(taken->region.width, 1u);
        EXPECT_EQ(taken->region.height, 1u);
        EXPECT_FALSE(slot.take());
        EXPECT_FALSE(slot.present_now());
    }

}
}
