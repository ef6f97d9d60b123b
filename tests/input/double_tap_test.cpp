#include "input/double_tap.h"
#include "platform/fakes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

namespace orvane::input {
namespace {

    struct DoubleTapRig {
        testing::FakeClock clock;
        bool enabled = true;
        std::string action = "region";
        bool popup = true;
        std::vector<std::string> ran;
        std::vector<std::string> log;
        std::mutex mutex; // the racing detectors log from several threads
        DoubleTapGate gate { clock,
            {
                .hotkeys_enabled = [this] { return enabled; },
                .action_of = [this](DoubleTapSlot) { return std::optional(std::pair(action, popup)); },
                .run_action = [this](std::string_view a) {
                    std::lock_guard lock(mutex);
                    ran.emplace_back(a);
                },
                .diagnostic_log = [this](std::string_view line) {
                    std::lock_guard lock(mutex);
                    log.emplace_back(line);
                },
            } };
    };

    TEST(DoubleTapGate, LetsOneThroughPerSlotPer600Ms)
    {
        struct Case {
            std::int64_t second_after_ms;
            bool fires;
        };
        for (auto c : { Case { 0, false }, Case { 1, false }, Case { 599, false }, Case { 600, true }, Case { 601, true } }) {
            SCOPED_TRACE(c.second_after_ms);
            DoubleTapRig rig;
            EXPECT_TRUE(rig.gate.fire(DoubleTapSlot::ctrl, DoubleTapRoute::llhook));
            rig.clock.advance(std::chrono::milliseconds(c.second_after_ms));
            EXPECT_EQ(rig.gate.fire(DoubleTapSlot::ctrl, DoubleTapRoute::poller), c.fires);
            EXPECT_TRUE(rig.gate.fire(DoubleTapSlot::shift, DoubleTapRoute::webview)) << "slots are apart";
            EXPECT_EQ(rig.ran.size(), c.fires ? 3u : 2u);
        }
    }

    TEST(DoubleTapGate, DebouncedLinesAreWrittenAtMostEveryTwoSeconds)
    {
        DoubleTapRig rig;
        (void)rig.gate.fire(DoubleTapSlot::alt, DoubleTapRoute::llhook);
        rig.clock.advance(std::chrono::milliseconds(5));
        (void)rig.gate.fire(DoubleTapSlot::alt, DoubleTapRoute::poller);
        (void)rig.gate.fire(DoubleTapSlot::alt, DoubleTapRoute::poller);
        auto debounced = std::ranges::count_if(rig.log, [](auto& l) { return l.starts_with("[dblkey] fire debounced"); });
        EXPECT_EQ(debounced, 1);
        EXPECT_NE(std::ranges::find(rig.log, "[dblkey] fire debounced slot=2 age=5ms"), rig.log.end());
    }

    TEST(DoubleTapGate, RacingDetectorsFireOnce)
    {
        DoubleTapRig rig;
        std::atomic<int> fired { 0 };
        std::atomic<bool> go { false };
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                while (!go)
                    ;
                if (rig.gate.fire(DoubleTapSlot::ctrl, DoubleTapRoute::poller))
                    ++fired;
            });
        rig.action = "off";
        go = true;
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(fired.load(), 1);
    }

    TEST(DoubleTapGate, SwitchedOffAndSuppressedTapsRunNothing)
    {
        DoubleTapRig off;
        off.enabled = false;
        EXPECT_FALSE(off.gate.fire(DoubleTapSlot::ctrl, DoubleTapRoute::llhook));
        EXPECT_TRUE(off.log.empty());

        DoubleTapRig suppressed;
        suppressed.action = "clipboard";
        suppressed.popup = false;
        EXPECT_TRUE(suppressed.gate.fire(DoubleTapSlot::shift, DoubleTapRoute::webview));
        EXPECT_TRUE(suppressed.ran.empty());
        EXPECT_EQ(suppressed.log.back(), "[dblkey] suppressed slot=1 action=clipboard (clipboard_popup_enabled=false)");
    }

    TEST(DoubleTapGate, SlotNamesAreExact)
    {
        EXPECT_EQ(slot_named("ctrl"), DoubleTapSlot::ctrl);
        EXPECT_EQ(slot_named("alt"), DoubleTapSlot::alt);
        EXPECT_FALSE(slot_named("Ctrl"));
        EXPECT_FALSE(slot_named(""));
    }

}
}
