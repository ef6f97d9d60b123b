#include "input/accelerator.h"
#include "input/key_hook.h"
#include "input/key_syms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace orvane::input {
namespace {

    using testing::key_7;
    using testing::key_a;
    using testing::key_escape;
    using testing::key_print;
    using testing::key_v;

    // One event of a script: at time t, the key goes down or up.
    struct Step {
        std::uint64_t t;
        KeyPhase phase;
        std::uint32_t key;
        bool injected = false;
        HookDecision expect = HookDecision::pass;
    };

    struct HookRig {
        std::uint64_t now = 1'000'000;
        bool busy = false;
        std::uint32_t mask = 0;
        bool print_bound = false;
        std::vector<std::string> inapp;
        std::vector<std::string> calls;
        // The program around the hook: answers from the rig, records the calls.
        struct Host final : KeyHookHost {
            HookRig& rig;
            explicit Host(HookRig& rig)
                : rig(rig)
            {
            }
            bool busy() override { return rig.busy; }
            void esc_cancel() override { rig.calls.push_back("esc_cancel"); }
            bool printscreen_check() override
            {
                rig.calls.push_back("print_check " + std::to_string(live_mask()));
                return rig.print_bound;
            }
            void fire_double_tap(DoubleTapSlot s) override { rig.calls.push_back("double_tap " + std::to_string(int(s))); }
            bool inapp_listed_any() override { return !rig.inapp.empty(); }
            bool inapp_match(std::uint32_t m, std::string_view key) override
            {
                auto text = normalize_accelerator(m & mod_control, m & mod_alt, m & mod_shift, m & mod_super,
                    key.size() == 1 && key[0] >= 'a' ? "Key" + std::string(1, char(key[0] - 32)) : std::string(key));
                return std::ranges::find(rig.inapp, text) != rig.inapp.end();
            }
            bool clip_seq_counting() override { return true; }
            void clip_seq_advance() override { rig.calls.push_back("clip_seq_advance"); }
            std::uint32_t live_mask() override { return rig.mask; }
        };
        KeyHook hook { {
            .now_ms = [this] { return now; },
            .host = std::make_shared<Host>(*this),
        } };

        void run(const std::vector<Step>& steps)
        {
            for (std::size_t i = 0; i < steps.size(); ++i) {
                now = 1'000'000 + steps[i].t;
                auto got = hook.on_event({ steps[i].phase, steps[i].key, steps[i].injected });
                EXPECT_EQ(int(got), int(steps[i].expect)) << "step " << i;
            }
        }
    };

    constexpr auto D = KeyPhase::down;
    constexpr auto U = KeyPhase::up;
    constexpr auto T = HookDecision::take;

    TEST(KeyHook, TakesOrPassesEachEvent)
    {
        struct Case {
            std::string_view name;
            std::function<void(HookRig&)> set;
            std::vector<Step> steps;
            std::vector<std::string> calls;
        };
        const std::vector<Case> cases = {
            { "esc while busy: one cancel, repeats and release taken", [](HookRig& r) { r.busy = true; },
                { { 0, D, key_escape, false, T }, { 500, D, key_escape, false, T }, { 1400, D, key_escape, false, T },
                    { 1500, U, key_escape, false, T } },
                { "esc_cancel" } },
            { "esc when idle reaches the window", [](HookRig&) {}, { { 0, D, key_escape }, { 50, U, key_escape } }, {} },
            { "injected esc always passes", [](HookRig& r) { r.busy = true; },
                { { 0, D, key_escape, true }, { 50, U, key_escape, true } },
                {} },
            { "bound print: down, repeats and up taken, one check",
                [](HookRig& r) {
                    r.print_bound = true;
                    r.mask = mod_alt;
                },
                { { 0, D, key_print, false, T }, { 30, D, key_print, false, T }, { 80, U, key_print, false, T } },
                { "print_check 1" } },
            { "unbound print passes", [](HookRig&) {}, { { 0, D, key_print }, { 80, U, key_print } }, { "print_check 0" } },
            { "print up without a seen down checks at the up", [](HookRig& r) { r.print_bound = true; },
                { { 0, U, key_print, false, T } }, { "print_check 0" } },
            { "in-app shortcut: down, repeat and up taken; other ups do not clear",
                [](HookRig& r) {
                    r.inapp = { "ctrl+7" };
                    r.mask = mod_control;
                },
                { { 0, D, key_7, false, T }, { 30, D, key_7, false, T }, { 40, U, key_a }, { 50, U, key_7, false, T },
                    { 60, U, key_7 } },
                {} },
            { "ctrl+v advances the sequence paste", [](HookRig& r) { r.mask = mod_control; }, { { 0, D, key_v } },
                { "clip_seq_advance" } },
            { "ctrl+alt+v and injected v do not", [](HookRig& r) { r.mask = mod_control | mod_alt; },
                { { 0, D, key_v }, { 10, D, key_v, true } }, {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            HookRig rig;
            c.set(rig);
            rig.run(c.steps);
            EXPECT_EQ(rig.calls, c.calls);
        }
    }

    TEST(KeyHook, CleanTapsPairIntoDoubleTaps)
    {
        struct Case {
            std::string_view name;
            std::vector<Step> steps;
            std::vector<std::string> calls;
        };
        const std::vector<Case> cases = {
            { "two ctrl taps 550 ms apart fire",
                { { 0, D, key_control_l }, { 50, U, key_control_l }, { 500, D, key_control_l }, { 600, U, key_control_l } },
                { "double_tap 0" } },
            { "551 ms apart start a new pair",
                { { 0, D, key_control_l }, { 50, U, key_control_l }, { 500, D, key_control_l }, { 601, U, key_control_l } },
                {} },
            { "left and right share the class",
                { { 0, D, key_shift_l }, { 50, U, key_shift_l }, { 100, D, key_shift_r }, { 150, U, key_shift_r } },
                { "double_tap 1" } },
            { "a third tap after a fired pair starts a new pair",
                { { 0, D, key_alt_l }, { 50, U, key_alt_l }, { 100, D, key_alt_l }, { 150, U, key_alt_l },
                    { 200, D, key_alt_l }, { 250, U, key_alt_l } },
                { "double_tap 2" } },
            { "ctrl with shift in between is no tap",
                { { 0, D, key_control_l }, { 10, D, key_shift_l }, { 20, U, key_shift_l }, { 30, U, key_control_l },
                    { 100, D, key_control_l }, { 150, U, key_control_l } },
                {} },
            { "ctrl+a is no tap",
                { { 0, D, key_control_l }, { 10, D, key_a }, { 20, U, key_control_l }, { 100, D, key_control_l },
                    { 150, U, key_control_l } },
                {} },
            { "ctrl with print screen is no tap",
                { { 0, D, key_control_l }, { 10, D, key_print }, { 20, U, key_control_l }, { 100, D, key_control_l },
                    { 150, U, key_control_l } },
                { "print_check 0" } },
            { "keys between two taps do not matter",
                { { 0, D, key_control_l }, { 50, U, key_control_l }, { 100, D, key_a }, { 120, U, key_a },
                    { 200, D, key_control_l }, { 250, U, key_control_l } },
                { "double_tap 0" } },
            { "an injected release does not end a physical press",
                { { 0, D, key_control_l }, { 10, U, key_control_l, true }, { 50, U, key_control_l },
                    { 100, D, key_control_l }, { 150, U, key_control_l } },
                { "double_tap 0" } },
            { "left down, right down, left up ends the press; right up changes nothing",
                { { 0, D, key_control_l }, { 10, D, key_control_r }, { 20, U, key_control_l }, { 30, U, key_control_r },
                    { 100, D, key_control_l }, { 150, U, key_control_l } },
                { "double_tap 0" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            HookRig rig;
            rig.run(c.steps);
            EXPECT_EQ(rig.calls, c.calls);
        }
    }

    TEST(KeyHook, EscKeyDownCoversATakenPress)
    {
        HookRig rig;
        rig.busy = true;
        rig.run({ { 0, D, key_escape, false, T } });
        rig.now += 999;
        EXPECT_TRUE(rig.hook.esc_key_down(false));
        rig.now += 1;
        EXPECT_FALSE(rig.hook.esc_key_down(false));
        EXPECT_TRUE(rig.hook.esc_key_down(true));
        rig.run({ { 1100, U, key_escape, false, T } });
        rig.now += 249;
        EXPECT_FALSE(rig.hook.esc_key_down(false)) << "released 1.1 s after the press";
    }

    // A typed Esc goes down and up between two looks of a countdown that
    // polls: while something Esc cancels runs, the key still counts as
    // pressed for a moment after it, whether it came from a keyboard or a
    // synthetic source; otherwise it is the focused window's alone.
    TEST(KeyHook, EscKeyDownCoversATypedPressWhileBusy)
    {
        for (bool injected : { false, true })
            for (bool busy : { false, true }) {
                SCOPED_TRACE(::testing::Message() << "injected " << injected << " busy " << busy);
                HookRig rig;
                rig.busy = busy;
                auto taken = busy && !injected ? T : HookDecision::pass;
                rig.run({ { 0, D, key_escape, injected, taken }, { 5, U, key_escape, injected, taken } });
                rig.now = 1'000'000 + 249;
                EXPECT_EQ(rig.hook.esc_key_down(false), busy);
                rig.now = 1'000'000 + 250;
                EXPECT_FALSE(rig.hook.esc_key_down(false));
            }
    }

}
}
