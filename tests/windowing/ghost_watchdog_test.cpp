// The ghost watchdog: helper windows left on screen while their owner does
// not use them are hidden and parked; a window in use is left alone.

#include "windowing/ghost_watchdog.h"
#include "windowing/window_helpers.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using namespace orvane::windowing;

namespace {

struct FakeWindows final : GhostWindows {
    std::map<std::string, Look, std::less<>> windows;
    std::vector<std::string> calls;

    std::optional<Look> look(std::string_view label) override
    {
        auto found = windows.find(label);
        if (found == windows.end())
            return std::nullopt;
        return found->second;
    }
    void hide(std::string_view label) override
    {
        calls.push_back("hide " + std::string(label));
        windows.find(label)->second.visible = false;
    }
    void park(std::string_view label) override
    {
        calls.push_back("park " + std::string(label));
        windows.find(label)->second.rect.x = parked_x;
    }
};

TEST(GhostWatchdog, DecidesByVisibilityUseAndPlace)
{
    struct Case {
        bool visible;
        bool in_use;
        std::int32_t left;
        GhostAction expected;
    };
    const Case cases[] = {
        { true, false, 100, GhostAction::hide_and_park },
        { true, false, parked_x, GhostAction::hide_and_park },
        { false, false, 100, GhostAction::park },
        { false, false, -19999, GhostAction::park },
        { false, false, -20000, GhostAction::none },
        { false, false, parked_x, GhostAction::none },
        { true, true, 100, GhostAction::none },
        { false, true, 100, GhostAction::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ghost_action(c.visible, c.in_use, c.left), c.expected)
            << c.visible << " " << c.in_use << " " << c.left;
}

TEST(GhostWatchdog, HidesAndParksTheIdleOnesAndLogsEach)
{
    bool dock_in_use = false;
    auto table = ghost_table({
        .countdown_active = [] { return true; },
        .flash_recent = {},
        .dock_in_use = [&] { return dock_in_use; },
        .clip_popup_in_use = {},
        .shot_toast_visible = [] { return false; },
    });
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[0].label, "countdown");
    EXPECT_EQ(table[4].label, "shot-toast");

    FakeWindows windows;
    windows.windows["countdown"] = { true, { 830, 756, 260, 120 } };    // in use: left alone
    windows.windows["shot-toast"] = { true, { 1612, 792, 300, 280 } };  // toast ended but still shown
    windows.windows["dock"] = { false, { 100, 40, 300, 500 } };         // hidden on screen
    windows.windows["flash"] = { false, { parked_x, 0, 1920, 1080 } };  // already parked
    std::vector<std::string> lines;
    ghost_window_watchdog(table, windows, "heal", std::nullopt, [&](std::string_view line) { lines.emplace_back(line); });

    EXPECT_EQ(windows.calls, (std::vector<std::string> { "park dock", "hide shot-toast", "park shot-toast" }));
    EXPECT_EQ(lines, (std::vector<std::string> {
                         "[ghost] 'dock' hidden on screen after heal rect=(100,40,400,540) -> park",
                         "[ghost] 'shot-toast' visible while not in use after heal rect=(1612,792,1912,1072) -> hide+park",
                     }));
    EXPECT_FALSE(windows.windows["shot-toast"].visible);
    EXPECT_EQ(windows.windows["shot-toast"].rect.x, parked_x);

    // A second run finds nothing left to do; a dock back in use is never touched.
    windows.calls.clear();
    windows.windows["dock"] = { true, { 100, 40, 300, 500 } };
    dock_in_use = true;
    ghost_window_watchdog(table, windows, "heal", std::nullopt, [](std::string_view) {});
    EXPECT_TRUE(windows.calls.empty());
}

TEST(GhostWatchdog, OneLabelOnlyWhenAsked)
{
    auto table = ghost_table({});
    FakeWindows windows;
    windows.windows["flash"] = { true, { 0, 0, 1920, 1080 } };
    windows.windows["dock"] = { true, { 100, 40, 300, 500 } };
    ghost_window_watchdog(table, windows, "flash re-heal", "flash", [](std::string_view) {});
    EXPECT_EQ(windows.calls, (std::vector<std::string> { "hide flash", "park flash" }));
}

}
