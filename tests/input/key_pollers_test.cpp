#include "input/accelerator.h"
#include "input/key_pollers.h"
#include "input/key_syms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace orvane::input {
namespace {

    using testing::key_a;

    // One look of the Ctrl poller: at time t, Ctrl held or not, the first
    // other key held, a pointer button.
    struct Look {
        std::uint64_t t;
        bool ctrl;
        std::uint32_t other = 0;
        bool pointer = false;
    };

    struct CtrlRig : CtrlTapHost {
        KeyHook::Stamps stamps_now;
        bool hook_sees = true; // the key observer sees each Ctrl change before the poll
        int fired = 0;
        int spoiled = 0;
        std::vector<std::string> logs;
        CtrlTapPoller poller { *this, [this](std::string_view line) { logs.emplace_back(line); } };

        KeyHook::Stamps stamps() override { return stamps_now; }
        void spoil_taps() override { ++spoiled; }
        void fire() override { ++fired; }
        std::string foreground_app() override { return "editor"; }
        bool ctrl_was = false;

        void run(const std::vector<Look>& looks)
        {
            for (auto look : looks) {
                if (look.ctrl != ctrl_was && hook_sees)
                    ++stamps_now.ctrl_events;
                ctrl_was = look.ctrl;
                poller.step({ .ctrl_down = look.ctrl, .pointer_button = look.pointer, .other_key = look.other },
                    1'000'000 + look.t);
            }
        }
        int logs_with(std::string_view part) const
        {
            int n = 0;
            for (const auto& line : logs)
                n += line.find(part) != std::string::npos;
            return n;
        }
    };

    // A clean tap of Ctrl from t lasting `held` ms.
    std::vector<Look> tap(std::uint64_t t, std::uint64_t held) { return { { t, true }, { t + held, false } }; }

    std::vector<Look> join(std::initializer_list<std::vector<Look>> parts)
    {
        std::vector<Look> all;
        for (const auto& part : parts)
            all.insert(all.end(), part.begin(), part.end());
        return all;
    }

    TEST(CtrlTapPoller, PairsCleanTapsOnlyWithinTheirLimits)
    {
        struct Case {
            const char* name;
            std::vector<Look> looks;
            int fired;
        };
        const Case cases[] = {
            { "two taps 300 ms apart", join({ tap(0, 80), tap(300, 80) }), 1 },
            { "second release 550 ms after the first", join({ tap(0, 80), tap(400, 230) }), 1 },
            { "second release 551 ms after the first", join({ tap(0, 80), tap(400, 231) }), 0 },
            { "a 400 ms tap counts", join({ tap(0, 400), tap(500, 100) }), 1 },
            { "a 401 ms press resets the pending tap", join({ tap(0, 80), tap(150, 401), tap(600, 80) }), 0 },
            { "a third tap starts a new pair", join({ tap(0, 80), tap(200, 80), tap(400, 80) }), 1 },
            { "four taps are two pairs", join({ tap(0, 80), tap(200, 80), tap(400, 80), tap(600, 80) }), 2 },
            { "another key pressed during Ctrl spoils it",
                join({ tap(0, 80), { { 300, true }, { 330, true, key_a }, { 360, false } } }), 0 },
            { "a key already down when Ctrl went down spoils it",
                join({ tap(0, 80), { { 300, true, key_shift_l }, { 330, true, key_shift_l }, { 360, false } } }), 0 },
            { "a pointer button with Ctrl spoils it",
                join({ tap(0, 80), { { 300, true }, { 330, true, 0, true }, { 360, false } } }), 0 },
        };
        for (const auto& c : cases) {
            CtrlRig rig;
            rig.run(c.looks);
            EXPECT_EQ(rig.fired, c.fired) << c.name;
        }
    }

    TEST(CtrlTapPoller, KeysTheObserverSawOrSynthesizedInputRejectTheTap)
    {
        struct Case {
            const char* name;
            KeyHook::Stamps stamps;
            int fired;
        };
        // The second press starts at 1'000'300, so "from" is 1'000'250.
        const Case cases[] = {
            { "nothing else seen", {}, 1 },
            { "a physical key 40 ms before the press", { .physical_not_ctrl = 1'000'260 }, 0 },
            { "a physical key long before the press", { .physical_not_ctrl = 1'000'100 }, 1 },
            { "injected Ctrl and injected key", { .injected_ctrl = 1'000'300, .injected_other = 1'000'320 }, 0 },
            { "injected Ctrl alone", { .injected_ctrl = 1'000'300 }, 1 },
        };
        for (const auto& c : cases) {
            CtrlRig rig;
            rig.run(tap(0, 80));
            rig.stamps_now = c.stamps;
            rig.run(tap(300, 80));
            EXPECT_EQ(rig.fired, c.fired) << c.name;
            if (c.fired == 0) {
                EXPECT_EQ(rig.logs_with("ctrl tap rejected: inj_ctrl="), 1) << c.name;
            }
        }
    }

    TEST(CtrlTapPoller, APointerButtonSpoilsTheObserversTapsOncePerPress)
    {
        CtrlRig rig;
        rig.run({ { 0, false, 0, true }, { 12, false, 0, true }, { 24, false }, { 36, false, 0, true } });
        EXPECT_EQ(rig.spoiled, 2);
    }

    TEST(CtrlTapPoller, LogsAreRateLimitedAndNameNoOrdinaryKey)
    {
        CtrlRig rig;
        // A stuck key under three Ctrl presses in one minute: logged once.
        for (std::uint64_t t : { 0, 1'000, 2'000 })
            rig.run({ { t, true, key_a }, { t + 12, true, key_a }, { t + 50, false } });
        EXPECT_EQ(rig.logs_with("was already down"), 1);
        rig.run({ { 61'000, true, key_shift_l }, { 61'012, true, key_shift_l }, { 61'050, false } });
        EXPECT_EQ(rig.logs_with("Shift was already down"), 1);
        for (const auto& line : rig.logs)
            EXPECT_EQ(line.find("0x61"), std::string::npos) << line;

        // Typing just before each Ctrl press: one line per 5 s.
        CtrlRig typing;
        for (std::uint64_t t : { 0, 1'000, 2'000, 6'000 }) {
            typing.stamps_now.physical_not_ctrl = 1'000'000 + t - 10;
            typing.run(tap(t, 80));
        }
        EXPECT_EQ(typing.logs_with("ctrl tap rejected: inj_ctrl="), 2);

        // Taps the key observer never saw: one line a minute, then silent.
        CtrlRig unseen;
        unseen.hook_sees = false;
        unseen.run(join({ tap(0, 80), tap(200, 80), tap(10'000, 80), tap(70'000, 80) }));
        EXPECT_EQ(unseen.fired, 1);
        EXPECT_EQ(unseen.logs_with("NOT by key observer"), 1);
        EXPECT_EQ(unseen.logs_with("hook_last_any=never hook_last_ctrl=never fg=editor"), 1);
    }

    TEST(CtrlSample, SplitsCtrlFromTheOtherKeys)
    {
        auto sample = ctrl_sample_of({ key_shift_l, key_control_r, key_a }, false);
        EXPECT_TRUE(sample.ctrl_down);
        EXPECT_EQ(sample.other_key, key_shift_l);
        EXPECT_EQ(ctrl_sample_of({ key_control_l }, true).other_key, 0u);
    }

    std::vector<CanonicalShortcut> listed(std::initializer_list<const char*> texts)
    {
        std::vector<CanonicalShortcut> list;
        for (auto text : texts)
            if (auto parsed = parse_canonical_accelerator(text))
                list.push_back(*parsed);
        return list;
    }

    TEST(InappKeyPoller, DeliversNewPressesWithExactlyTheirModifiers)
    {
        const auto list = listed({ "ctrl+k", "f5", "ctrl+shift+1", "numpad3" });
        ASSERT_EQ(list.size(), 4u);
        struct Poll {
            bool front;
            std::uint32_t mask;
            std::vector<std::uint32_t> down;
            std::vector<std::string> delivered;
        };
        const std::uint32_t f5 = 0xffc2, kp3 = 0xffb3;
        const Poll polls[] = {
            { true, mod_control, { 'k' }, { "ctrl+k" } },
            { true, mod_control, { 'k' }, {} },                      // still held: no repeat
            { true, mod_control, {}, {} },                           // released
            { true, mod_control | mod_shift, { 'k' }, {} },          // other modifiers: not this one
            { true, 0, {}, {} },
            { true, 0, { f5, kp3 }, { "f5", "numpad3" } },
            { true, mod_control | mod_shift, { '1' }, { "ctrl+shift+1" } },
            { false, mod_control, { 'k' }, {} },                     // main window not in front
            { true, mod_control, { 'k' }, { "ctrl+k" } },            // back in front, already held: counts
        };
        InappKeyPoller poller;
        int i = 0;
        for (const auto& poll : polls) {
            auto got = poller.step(poll.front, list, poll.mask,
                [&](std::uint32_t key) { return std::ranges::find(poll.down, key) != poll.down.end(); });
            EXPECT_EQ(got, poll.delivered) << "poll " << i++;
        }
    }

    TEST(InappKeyPoller, KeyCodesOfTheCanonicalKeys)
    {
        struct Case {
            const char* text;
            std::uint32_t key;
        };
        const Case cases[] = { { "ctrl+k", 'k' }, { "alt+7", '7' }, { "f1", 0xffbe }, { "f24", 0xffbe + 23 },
            { "numpad0", 0xffb0 }, { "numpad9", 0xffb9 } };
        for (auto c : cases) {
            auto parsed = parse_canonical_accelerator(c.text);
            ASSERT_TRUE(parsed) << c.text;
            EXPECT_EQ(inapp_key_code(*parsed), c.key) << c.text;
        }
        EXPECT_FALSE(parse_canonical_accelerator("ctrl+space")) << "not polled";
    }

    // A poller's thread driven by scripted looks: each answers whether
    // something is held, and the rig counts the looks taken.
    struct SamplingRig {
        PressSignal presses;
        std::vector<bool> answers; // past the end: nothing held
        std::function<void(int look)> during_look;
        std::mutex mutex;
        std::condition_variable looked;
        int looks = 0;
        std::thread thread;

        void start()
        {
            // No pause between looks while held: a thread that looked at rest
            // too would take look after look at once.
            thread = std::thread([this] {
                run_key_sampling(presses, std::chrono::milliseconds(0), [this] {
                    int n = 0;
                    {
                        std::lock_guard lock(mutex);
                        n = looks++;
                    }
                    if (during_look)
                        during_look(n);
                    looked.notify_all();
                    return n < int(answers.size()) && answers[std::size_t(n)];
                });
            });
        }
        bool wait_looks(int n)
        {
            std::unique_lock lock(mutex);
            return looked.wait_for(lock, std::chrono::seconds(3), [&] { return looks >= n; });
        }
        int stop()
        {
            presses.stop();
            thread.join();
            std::lock_guard lock(mutex);
            return looks;
        }
    };

    TEST(KeySampling, LooksWhileSomethingIsHeldAndAtRestWaitsForTheNextPress)
    {
        SamplingRig rig;
        rig.answers = { true, true, false };
        rig.start();
        ASSERT_TRUE(rig.wait_looks(3));
        rig.presses.note_press();
        ASSERT_TRUE(rig.wait_looks(4)) << "a press wakes the thread";
        EXPECT_EQ(rig.stop(), 4) << "no look at rest, and the stop ends the wait";
    }

    TEST(KeySampling, APressDuringALookIsNotSleptThrough)
    {
        SamplingRig rig;
        // The press comes while the first look is on its way back: it read
        // nothing held, but the key went down just after.
        rig.during_look = [&rig](int look) {
            if (look == 0)
                rig.presses.note_press();
        };
        rig.start();
        EXPECT_TRUE(rig.wait_looks(2));
        EXPECT_EQ(rig.stop(), 2);
    }

    TEST(KeySampling, AStoppedSignalEndsTheThreadWhileSomethingIsHeld)
    {
        PressSignal presses;
        presses.stop();
        int looks = 0;
        run_key_sampling(presses, std::chrono::hours(1), [&] { return ++looks, true; });
        EXPECT_EQ(looks, 1);
    }

}
}
