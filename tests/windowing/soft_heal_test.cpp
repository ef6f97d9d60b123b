#include "windowing/soft_heal.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace orvane::windowing {
namespace {

    using namespace std::chrono_literals;

    class FakeSoftWindows final : public SoftHealWindows {
    public:
        std::map<std::string, bool, std::less<>> shown; // the windows that exist, shown or not
        std::vector<std::string> steps;

        bool exists(std::string_view label) override { return shown.contains(label); }
        bool visible(std::string_view label) override { return exists(label) && shown.find(label)->second; }
        bool cloak(std::string_view label) override
        {
            steps.push_back("cloak " + std::string(label));
            return true;
        }
        void uncloak(std::string_view label) override { steps.push_back("uncloak " + std::string(label)); }
        void park(std::string_view label) override { steps.push_back("park " + std::string(label)); }
        void show(std::string_view label) override { steps.push_back("show " + std::string(label)); }
        void hide(std::string_view label) override { steps.push_back("hide " + std::string(label)); }
        std::optional<std::array<std::int32_t, 4>> outer_edges(std::string_view) override
        {
            return std::array<std::int32_t, 4> { -30000, 0, -29900, 100 };
        }
        void emit_to(std::string_view label, std::string_view event) override
        {
            steps.push_back("emit " + std::string(label) + " " + std::string(event));
        }
    };

    struct SoftDesk {
        bool recent = false;
        int recent_after_sleeps = -1;
        FakeSoftWindows windows;
        HealBusy busy;
        std::deque<std::function<void()>> threads;
        std::vector<std::string> lines;
        std::vector<std::chrono::milliseconds> slept;
        SoftHeal heal { {
            .now_ms = [] { return std::uint64_t(1'700'000'000'000); },
            .sleep = [this](std::chrono::milliseconds d) {
                slept.push_back(d);
                if (recent_after_sleeps == int(slept.size()))
                    recent = true;
                return true;
            },
            .spawn = [this](std::function<void()> work) { threads.push_back(std::move(work)); },
            .session_recent = [this] { return recent; },
            .fullscreen = {},
            .clip_popup_open = [] { return false; },
            .prewarm_overlay = [this] { windows.steps.push_back("prewarm overlay"); },
            .windows = &windows,
            .busy = &busy,
            .canary = [this](std::string_view reason) { lines.push_back("canary " + std::string(reason)); },
            .log = [this](std::string_view line) { lines.emplace_back(line); },
        } };
    };

    TEST(SoftHeal, HiddenHelpersAreCycledUnseenAndTheShownDockInPlace)
    {
        SoftDesk desk;
        desk.windows.shown = { { "overlay", false }, { "flash", false }, { "dock", true } };
        desk.heal.watchdog(0);
        std::vector<std::string> flash_round { "cloak flash", "park flash", "show flash", "hide flash", "uncloak flash" };
        std::vector<std::string> expected { "prewarm overlay", "prewarm overlay", "hide dock", "show dock", "hide dock",
            "show dock", "emit dock dock-remeasure" };
        expected.insert(expected.end(), flash_round.begin(), flash_round.end());
        expected.insert(expected.end(), flash_round.begin(), flash_round.end());
        EXPECT_EQ(desk.windows.steps, expected);
        EXPECT_EQ(desk.lines.back(), "canary post-soft-heal");
        EXPECT_EQ(desk.lines.at(desk.lines.size() - 2), "[heal] attempt=0 DONE (all windows cycled)");
    }

    TEST(SoftHeal, ARequestRunsNowAndLaterAndACaptureRetriesUntilTheBudgetEnds)
    {
        SoftDesk desk;
        desk.heal.request_after_display_change();
        EXPECT_EQ(desk.threads.size(), 4u); // the run and its three later passes
        desk.heal.spawn_watchdog(0);
        EXPECT_EQ(desk.lines.back(), "[heal] attempt=0 coalesced (already pending)");

        SoftDesk held;
        held.recent = true;
        held.heal.spawn_watchdog(0);
        for (int guard = 0; guard < 20 && !held.threads.empty(); ++guard) {
            auto work = std::move(held.threads.front());
            held.threads.pop_front();
            work();
        }
        std::vector<std::string> skips;
        for (const auto& line : held.lines)
            if (line.find("SKIPPED") != std::string::npos)
                skips.push_back(line);
        EXPECT_EQ(skips.size(), 4u); // attempts 0 to 3
        EXPECT_EQ(held.lines.back(), "[heal] retry budget exhausted (3) — giving up");
    }

    TEST(PaintProbe, CountsNearBlackSamplesOverAbout4096Pixels)
    {
        auto fraction = [](std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> bgr) {
            std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
            for (std::size_t i = 0; i < px.size(); i += 4) {
                px[i] = bgr[0];
                px[i + 1] = bgr[1];
                px[i + 2] = bgr[2];
            }
            return near_black_fraction(px.data(), px.size(), w, h, w * 4);
        };
        EXPECT_EQ(fraction(200, 200, { 0, 0, 0 }), 1.0f);
        EXPECT_EQ(fraction(200, 200, { 6, 6, 6 }), 1.0f);
        EXPECT_EQ(fraction(200, 200, { 0, 0, 7 }), 0.0f);
        EXPECT_EQ(fraction(1, 1, { 0, 0, 0 }), 1.0f);
        EXPECT_EQ(fraction(4097, 1, { 0, 0, 0 }), std::nullopt);
        std::vector<std::uint8_t> short_bytes(10);
        EXPECT_EQ(near_black_fraction(short_bytes.data(), short_bytes.size(), 2, 2, 8), std::nullopt);
    }

    TEST(Canary, ABlackWindowIsRebuiltWithinTheBudgetAndLoggedOncePerChange)
    {
        std::vector<std::string> lines, rebuilt;
        float black = 1.0f;
        std::string standby;
        Canary canary { {
            .session_recent = [] { return false; },
            .busy = nullptr,
            .now_ms = {},
            .watched = [] { return std::vector<std::string> { "edge" }; },
            .read = [&](std::string_view) {
                CanaryReading r;
                r.standby = standby;
                r.standby_code = standby.empty() ? 0 : 3;
                r.black = black;
                r.left = 5;
                r.top = 7;
                return r;
            },
            .rebuild = [&](std::string_view label) { rebuilt.emplace_back(label); },
            .log = [&](std::string_view line) { lines.emplace_back(line); },
        } };
        for (int i = 0; i < 5; ++i)
            canary.check("poll");
        EXPECT_EQ(rebuilt.size(), 3u);
        EXPECT_EQ(lines, (std::vector<std::string> { "[canary:poll] BLACK 100% at (5,7) (fails=1) 'edge' -> rebuild",
                             "[canary:poll] 'edge' still black after 3 rebuilds — giving up" }));
        standby = "edge unreadable (off/expanded/hidden/occluded)";
        canary.check("poll");
        canary.check("poll");
        EXPECT_EQ(lines.back(), "[canary] standby: edge unreadable (off/expanded/hidden/occluded)");
        EXPECT_EQ(lines.size(), 3u);
        EXPECT_TRUE(canary.black("edge")); // a standby leaves the state alone
        standby.clear();
        black = 0.1f;
        canary.check("post-soft-heal");
        EXPECT_EQ(lines.back(), "[canary:post-soft-heal] RECOVERED (black=10% at (5,7)) 'edge'");
        EXPECT_EQ(canary.fails("edge"), 0u);
    }

    TEST(Canary, AWindowIsCoveredOnlyByAShownRectangleOverlappingIt)
    {
        const std::array<std::int32_t, 4> edge { 100, 100, 120, 160 };
        struct Case {
            const char* what;
            std::vector<platform::ScreenRect> above;
            bool covered;
        } cases[] = {
            { "nothing above", {}, false },
            { "overlapping a corner", { { 110, 150, 50, 50 } }, true },
            { "holding it whole", { { 0, 0, 1920, 1080 } }, true },
            { "touching its right edge only", { { 120, 100, 30, 60 } }, false },
            { "touching its bottom edge only", { { 100, 160, 20, 20 } }, false },
            { "left of it", { { 0, 100, 100, 60 } }, false },
            { "an empty rectangle on it", { { 105, 105, 0, 10 } }, false },
            { "one of several", { { 500, 500, 10, 10 }, { 90, 90, 11, 11 } }, true },
        };
        for (const auto& c : cases)
            EXPECT_EQ(covered_by(edge, c.above), c.covered) << c.what;
    }

}
}
