#include "input/session_keys.h"
#include "input/fake_shortcuts.h"
#include "platform/fakes.h"
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <thread>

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
        // The sessions and the popup as the rig sets them; the calls recorded.
        struct Host final : SessionKeyHost {
            SessionKeysRig& rig;
            explicit Host(SessionKeysRig& rig)
                : rig(rig)
            {
            }
            bool region_session_recent() override { return rig.recent.load(); }
            bool region_session_recording() override { return rig.recording.load(); }
            std::uint64_t region_session_counter() override { return rig.counter.load(); }
            bool clip_popup_shown() override { return rig.popup_shown.load(); }
            bool clip_popup_no_activate() override { return rig.no_activate.load(); }
            bool hello_prompt_recent() override { return rig.hello.load(); }
            bool escape_down() override
            {
                std::lock_guard lock(rig.esc_mutex);
                bool down = rig.esc_states.front();
                if (rig.esc_states.size() > 1)
                    rig.esc_states.pop_front();
                return down;
            }
            void cancel_region_capture(std::string_view reason) override
            {
                rig.cancel_reason = reason;
                ++rig.cancels;
                rig.recent = false;
            }
            void set_clip_nav_keys_flag(bool on) override { rig.nav_flag = on; }
            void emit_fullscreen_key_held(bool held) override { rig.held_events.push_back(held); }
            bool bare_f_bound() override { return rig.bare_f.load(); }
        };
        SessionKeys keys { registry, { .host = std::make_shared<Host>(*this) } };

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

    // A session's overlay can be whole on the screen 20 ms after its start:
    // the refresh the start asks for takes Esc at once, and lets it go a
    // moment after the end, once the end's state has settled.
    TEST(SessionKeys, TheRefreshTakesEscAtOnceAndLetsItGoOnceTheStateSettled)
    {
        SessionKeysRig rig;
        SessionKeys keys { rig.registry, { .host = std::make_shared<SessionKeysRig::Host>(rig),
                                            .run_on_main = [](std::function<void()> job) {
                                                job();
                                                return true;
                                            } } };
        rig.recent = true;
        keys.schedule_esc_grab_refresh();
        EXPECT_TRUE(rig.shortcuts.is_registered(bare("Escape"))) << "Esc not taken at the session's start";
        rig.recent = false;
        keys.schedule_esc_grab_refresh();
        for (int i = 0; i < 200 && rig.shortcuts.is_registered(bare("Escape")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_FALSE(rig.shortcuts.is_registered(bare("Escape"))) << "Esc kept after the session's end";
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

    // The overlay never takes the focus, so a session's keys are taken for
    // it on the main thread once it shows, and given back after its end,
    // unless a newer session has begun by then.
    TEST(SessionKeys, ASessionsKeysAreTakenWhenItsOverlayShowsAndGivenBackAfterItsEnd)
    {
        for (bool newer_session : { false, true }) {
            SCOPED_TRACE(newer_session ? "a newer session runs" : "no session runs");
            SessionKeysRig rig;
            std::atomic<int> main_jobs = 0;
            SessionKeys keys { rig.registry,
                { .host = std::make_shared<SessionKeysRig::Host>(rig), .run_on_main = [&](std::function<void()> job) {
                     job();
                     ++main_jobs;
                     return true;
                 } } };
            keys.take_region_keys();
            for (auto key : { "Enter", "ArrowUp", "ArrowDown" })
                EXPECT_TRUE(rig.shortcuts.is_registered(bare(key))) << key;
            rig.recent = newer_session;
            keys.schedule_session_keys_check();
            for (int look = 0; look < 400 && main_jobs.load() < 2; ++look)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            ASSERT_EQ(main_jobs.load(), 2);
            EXPECT_EQ(rig.shortcuts.is_registered(bare("Enter")), newer_session);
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
