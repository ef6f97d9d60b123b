// The main page's in-app shortcuts: the spellings a page writes, and one
// press seen by two paths delivered once.

#include "fake_shortcuts.h"
#include "input/module.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

namespace orvane::input {
namespace {

    TEST(InappPriority, PageSpellingsBecomeOneCanonicalText)
    {
        struct Case {
            std::string_view text;
            std::optional<std::string_view> canonical;
        };
        const Case cases[] = {
            { "Ctrl+Shift+K", "ctrl+shift+k" },
            { " control + shift + k ", "ctrl+shift+k" },
            { "shift+ctrl+K", "ctrl+shift+k" },
            { "Option+Cmd+Digit7", "alt+meta+7" },
            { "Ctrl+Space", "ctrl+space" },
            { "Win+F12", "meta+f12" },
            { "Ctrl+Shift", std::nullopt },
            { "++", std::nullopt },
        };
        for (const auto& c : cases) {
            auto got = parse_inapp_accelerator(c.text);
            EXPECT_EQ(got ? std::optional<std::string_view>(*got) : std::nullopt, c.canonical) << c.text;
        }
    }

    TEST(InappPriority, TheSetHoldsEachCombinationOnceAndTheDebounceSpans350Ms)
    {
        testing::FakeShortcuts shortcuts;
        testing::FakeClock clock;
        Hotkeys hotkeys(shortcuts, clock, {}, {}, {}, {}, {}, {}, {});
        EXPECT_FALSE(hotkeys.inapp_priority_any());
        hotkeys.set_inapp_priority({ "Ctrl+Shift+K", "control + shift + k", "Ctrl+Space", "Shift" });
        EXPECT_EQ(hotkeys.inapp_priority(), (std::vector<std::string> { "ctrl+shift+k", "ctrl+space" }));
        EXPECT_TRUE(hotkeys.inapp_priority_any());
        EXPECT_TRUE(hotkeys.inapp_priority_listed("ctrl+space"));

        EXPECT_TRUE(hotkeys.inapp_debounce("ctrl+shift+k", 10'000));
        EXPECT_FALSE(hotkeys.inapp_debounce("ctrl+shift+k", 10'349)) << "the second path of the same press";
        EXPECT_TRUE(hotkeys.inapp_debounce("ctrl+space", 10'349)) << "each combination has its own time";
        EXPECT_TRUE(hotkeys.inapp_debounce("ctrl+shift+k", 10'350));
        EXPECT_TRUE(hotkeys.inapp_debounce("ctrl+shift+k", 5'000)) << "a clock stepped back delivers";

        hotkeys.set_inapp_priority({});
        EXPECT_FALSE(hotkeys.inapp_priority_any());
    }

    TEST(PagePause, OnlyThePausingPageGoingAwayEndsThePause)
    {
        testing::FakeShortcuts shortcuts;
        testing::FakeClock clock;
        Hotkeys hotkeys(shortcuts, clock, {}, {}, {}, {}, {}, {}, {});
        auto window_is_there = [](std::string_view) { return true; };
        auto on_main = [](std::function<void()>) {}; // the watch never reaches the main thread here

        hotkeys.pause_for_page("settings", window_is_there, on_main);
        ASSERT_TRUE(hotkeys.registry().paused());
        hotkeys.page_gone("main");
        EXPECT_TRUE(hotkeys.registry().paused()) << "another page reloading leaves the pause alone";
        hotkeys.page_gone("settings");
        EXPECT_FALSE(hotkeys.registry().paused());

        hotkeys.page_gone("settings");
        EXPECT_FALSE(hotkeys.registry().paused()) << "a second reload finds nothing to end";
    }

}
}
