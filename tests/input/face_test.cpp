#include "input/face.h"

#include "fake_shortcuts.h"
#include "input/hotkeys.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace orvane::input {
namespace {

    constexpr std::uint32_t k_escape = 0xff1b;

    // Esc as capture asks for it: a press the hook took while a session
    // wanted Esc counts as down for a second, as the hook says.
    TEST(InputFace, EscDownFollowsTheHotkeysHookAndIsFalseUntilManaged)
    {
        // The record uses the shortcuts and the clock until the registry lets it go.
        testing::FakeShortcuts shortcuts;
        testing::FakeClock clock;
        commands::StateRegistry states;
        EXPECT_FALSE(esc_key_down(states));
        schedule_esc_grab_refresh(states); // nothing to refresh, not a crash

        std::atomic<std::uint64_t> now_ms { 10'000 };
        // A session wants Esc all along.
        struct Busy final : KeyHookHost {
            bool busy() override { return true; }
        };
        HookSeams hook { .now_ms = [&] { return now_ms.load(); }, .host = std::make_shared<Busy>() };
        states.manage(std::make_shared<Hotkeys>(shortcuts, clock, RegistrationHooks {}, SessionView {},
            nullptr, HotkeyActions {}, SessionKeyView {}, DoubleTapHooks {}, std::move(hook)));
        EXPECT_FALSE(esc_key_down(states));
        (void)states.get<Hotkeys>()->hook().on_event({ KeyPhase::down, k_escape, false });
        EXPECT_TRUE(esc_key_down(states));
        now_ms += 1'500;
        EXPECT_FALSE(esc_key_down(states));
    }

}
}
