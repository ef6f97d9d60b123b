#include "app/hotkey_actions.h"

#include "capture/region/region_commands.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace orvane::app {
namespace {

    using input::HotkeyAction;

    // The timed hotkey (and the double tap "timer", which runs the same
    // action) starts the countdown of the capture owner.
    TEST(HotkeyActions, TheTimedActionStartsTheCountdown)
    {
        testing::FakeClock clock;
        commands::StateRegistry states;
        auto actions = hotkey_actions(states);
        const auto& timed = actions.run[std::size_t(HotkeyAction::timed)];
        ASSERT_TRUE(timed);
        // Before the capture owner is there the press says so.
        auto early = timed();
        ASSERT_FALSE(early);
        EXPECT_EQ(early.error(), "capture is not available on this display");

        auto region = std::make_shared<capture::RegionCapture>(clock, capture::RegionSessionSeams {});
        int started = 0;
        region->start_timed_capture = [&started] { ++started; };
        states.manage(region);
        EXPECT_TRUE(timed());
        EXPECT_TRUE(timed());
        EXPECT_EQ(started, 2);
    }

}
}
