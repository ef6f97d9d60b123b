#include "input/session_keys.h"
#include "input/fake_shortcuts.h"
#include "platform/fakes.h"
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>

namespace orvane::input {
namespace {

    platform::Shortcut bare(std::string_view key) { return { 0, platform::key_code_for_name(key).value() }; }

    struct SessionKeysRig {
        testing::FakeShortcuts shortcuts;
        testing::FakeClock clock;
        std::vector<std::string> log;
        std::mutex log_mutex;
        HotkeyRegistry registry { shortcuts, clock,
            { .diagnostic_log = [this](std::string_view line) {
                std::lock_guard lock(log_mutex);
                log.emplace_back(line);
            } } };
        std::atomic<bool> recent { false };
        std::atomic<bool> recording { false };
        std::atomic<bool> popup_shown { false };
        std::atomic<bool> hello { false };
        std::atomic<bool> no_activate { false };
        std::atomic<std::uint64_t> counter { 0 };
        std::atomic<bool> bare_f { false };
        std::mutex esc_mutex;
        std::deque<bool> esc_states; // consumed one per poll; the last stays
        std::atomic<int> cancels { 0 };
        std::string cancel_reason;
        std::vector<bool> held_events;
        std::optional<bool> nav_flag;
        SessionKeys keys { registry,
            {
                .safe_mode_level = [] { return 1; },
                .region_session_recent = [this] { return recent.load(); },
                .region_session_recording = [this] { return recording.load(); },
                .region_session_counter = [this] { return counter.load(); },
                .clip_popup_shown = [this] { return popup_shown.load(); },
                .clip_popup_no_activate = [this] { return no_activate.load(); },
                .hello_prompt_recent = [this] { return hello.load(); },
                .escape_down =
                    [this] {
                        std::lock_guard lock(esc_mutex);
                        bool down = esc_states.front();
                        if (esc_states.size() > 1)
                            esc_states.pop_front();
                        return down;
                    },
                .cancel_region_capture =
                    [this](std::string_view reason) {
                        cancel_reason = reason;
                        ++cancels;
                        recent = false;
                    },
                .set_clip_nav_keys_flag = [this](bool on) { nav_flag = on; },
                .emit_fullscreen_key_held = [this](bool held) { held_events.push_back(held); },
                .bare_f_bound = [this] { return bare_f.load(); },
            } };

        bool logged(std::string_view line)
        {
            std::lock_guard lock(log_mutex);
            return std::ranges::find(log, line) != log.end();
        }
    };

    TEST(SessionKeys, EscIsHeldOnlyWhileSomethingNeedsIt)
    {
        SessionKeysRig rig;
        rig.keys.esc_grab();
        EXPECT_FALSE(rig.shortcuts.is_registered(bare("Escape")));
        rig.recent = true;
        rig.keys.esc_grab();
        EXPECT_TRUE(rig.shortcuts.is_registered(bare("Escape")));
        EXPECT_TRUE(rig.logged("[esc-grab] on"));
        rig.recent = false;
        rig.popup_shown = rig.hello = true;
        rig.keys.esc_grab();
        EXPECT_FALSE(rig.shortcuts.is_registered(bare("Escape"))) << "a sign-in prompt keeps Esc";
        EXPECT_TRUE(rig.logged("[esc-grab] off"));
    }

    TEST(SessionKeys, EscHeldElsewhereFallsBackToOnePollerThatWantsAFreshPress)
    {
        SessionKeysRig rig;
        rig.shortcuts.held_elsewhere.push_back(bare("Escape"));
        rig.esc_states = { true, true, false, false, true };
        rig.recent = true;
        rig.keys.esc_grab();
        rig.keys.esc_grab(); // a second attempt while the poller runs starts none
        EXPECT_TRUE(rig.logged("[esc-grab] on FAILED (Esc held by another app) - key poller fallback"));
        for (int i = 0; i < 200 && rig.keys.esc_poller_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(rig.keys.esc_poller_running());
        EXPECT_EQ(rig.cancels.load(), 1);
        EXPECT_EQ(rig.cancel_reason, "esc-poller-fallback");
        EXPECT_TRUE(rig.logged("[esc-poller] esc-poller-fallback: cancel region session"));
    }

    TEST(SessionKeys, FIsTakenForRecordingSessionsAndKeptForTheNewerSession)
    {
        SessionKeysRig rig;
        rig.recording = true;
        rig.counter = 6;
        rig.keys.region_fullscreen_key();
        EXPECT_TRUE(rig.shortcuts.is_registered(bare("KeyF")));
        EXPECT_TRUE(rig.shortcuts.is_registered(bare("Enter")));
        EXPECT_EQ(rig.registry.fullscreen_key_token().load(), 6u);
        EXPECT_EQ(rig.held_events, (std::vector<bool> { true }));

        rig.keys.release_temp_shortcut(5, true);
        EXPECT_TRUE(rig.shortcuts.is_registered(bare("KeyF"))) << "session 5's guard leaves session 6's F";
        rig.keys.release_temp_shortcut(6, true);
        EXPECT_FALSE(rig.shortcuts.is_registered(bare("KeyF")));
        EXPECT_EQ(rig.registry.fullscreen_key_token().load(), 0u);
    }

    TEST(SessionKeys, FIsNotTakenWhenAHotkeyIsABareFOrTheSessionIsNoRecording)
    {
        for (bool bare_f : { true, false }) {
            SessionKeysRig rig;
            rig.bare_f = bare_f;
            rig.recording = !bare_f ? false : true;
            rig.keys.region_fullscreen_key();
            EXPECT_FALSE(rig.shortcuts.is_registered(bare("KeyF")));
            EXPECT_TRUE(rig.held_events.empty());
            EXPECT_EQ(rig.registry.fullscreen_key_token().load(), 0u);
        }
    }

    TEST(SessionKeys, GuardGivesTheKeysBackUnlessTheNoActivatePopupNeedsThem)
    {
        struct Case {
            bool no_activate, shown, paused, keep;
        };
        for (auto c : { Case { true, true, false, true }, Case { true, true, true, false },
                 Case { false, true, false, false }, Case { true, false, false, false } }) {
            SessionKeysRig rig;
            rig.recording = true;
            rig.counter = 2;
            rig.keys.region_fullscreen_key();
            rig.no_activate = c.no_activate;
            rig.popup_shown = c.shown;
            if (c.paused)
                rig.registry.pause();
            rig.keys.session_keys_guard();
            EXPECT_EQ(rig.shortcuts.is_registered(bare("ArrowUp")), c.keep && !c.paused);
            EXPECT_EQ(rig.nav_flag, std::optional<bool>(c.keep));
            EXPECT_FALSE(rig.shortcuts.is_registered(bare("KeyF")));
        }
    }

}
}
