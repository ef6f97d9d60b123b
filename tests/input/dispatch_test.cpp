#include "input/dispatch.h"
#include "input/fake_shortcuts.h"
#include "platform/fakes.h"
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <condition_variable>

namespace orvane::input {
namespace {

    using testing::combo;

    struct State {
        bool standby = false;
        bool recent = false;
        bool recording = false;
        bool overlay = true;
        bool popup_shown = false;
        bool popup_no_activate = false;
        bool popup_nav_keys = false;
        bool popup_foreground = false;
        bool hello = false;
        bool main_front = false;
        int region_route = 2;
        std::uint64_t token = 0;
    };

    // Records every call as one text, and every action started.
    struct DispatchRig {
        testing::FakeShortcuts shortcuts;
        testing::FakeClock clock;
        State s;
        std::vector<std::string> inapp;
        std::mutex mutex;
        std::condition_variable ran_cv;
        std::vector<std::string> calls;
        HotkeySettings settings;
        HotkeyRegistry registry { shortcuts, clock, { .settings = [this] { return settings; } } };
        std::unique_ptr<HotkeyDispatch> dispatch;

        void record(std::string call)
        {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            ran_cv.notify_all();
        }

        struct Calls final : SessionCalls {
            DispatchRig& rig;
            explicit Calls(DispatchRig& rig)
                : rig(rig)
            {
            }
            void cancel_standby() override { rig.record("cancel_standby"); }
            void cancel_region_capture(std::string_view r) override { rig.record("cancel " + std::string(r)); }
            void hide_clip_popup() override { rig.record("hide_clip_popup"); }
            void emit_clip_nav_key(std::string_view k) override { rig.record("clip_nav " + std::string(k)); }
            void emit(std::string_view l, std::string_view e) override
            {
                rig.record("emit " + std::string(l) + " " + std::string(e));
            }
            void emit_with_cursor(std::string_view e) override { rig.record("emit overlay " + std::string(e) + " @"); }
        };

        DispatchRig()
        {
            auto flag = [this](bool State::*member) { return [this, member] { return s.*member; }; };
            HotkeyActions actions;
            for (const auto& row : hotkey_action_rows)
                actions.run[std::size_t(row.action)] = [this, name = std::string(row.name)]() -> std::expected<void, std::string> {
                    record("action " + name);
                    return {};
                };
            dispatch = std::make_unique<HotkeyDispatch>(registry,
                SessionView {
                    .standby_active = flag(&State::standby),
                    .region_session_recent = flag(&State::recent),
                    .region_session_recording = flag(&State::recording),
                    .overlay_exists = flag(&State::overlay),
                    .clip_popup_shown = flag(&State::popup_shown),
                    .clip_popup_no_activate = flag(&State::popup_no_activate),
                    .clip_popup_nav_keys = flag(&State::popup_nav_keys),
                    .clip_popup_foreground = flag(&State::popup_foreground),
                    .hello_prompt_recent = flag(&State::hello),
                    .main_window_foreground = flag(&State::main_front),
                    .route_region_key = [this](int) { return s.region_route; },
                    .taken_in_app = [this](std::string_view text) {
                        return s.main_front && std::ranges::find(inapp, text) != inapp.end();
                    },
                },
                std::make_shared<Calls>(*this), std::move(actions));
        }

        // The calls one press makes; an action thread is waited for.
        std::vector<std::string> press(platform::Shortcut shortcut, bool expect_action)
        {
            registry.fullscreen_key_token() = s.token;
            {
                std::lock_guard lock(mutex);
                calls.clear();
            }
            dispatch->on_global_shortcut(shortcut, platform::KeyTransition::pressed);
            std::unique_lock lock(mutex);
            if (expect_action)
                ran_cv.wait_for(lock, std::chrono::seconds(5), [&] {
                    return std::ranges::any_of(calls, [](auto& c) { return c.starts_with("action "); });
                });
            return calls;
        }
    };

    TEST(HotkeyRouting, StateAndKeyDecideTheCall)
    {
        struct Case {
            std::string_view name;
            std::function<void(State&)> set;
            platform::Shortcut key;
            std::vector<std::string> calls;
        };
        const auto esc = combo(0, "Escape");
        const std::vector<Case> cases = {
            { "esc with standby wins over a recent session", [](State& s) { s.standby = s.recent = true; }, esc,
                { "cancel_standby" } },
            { "esc in a recent session", [](State& s) { s.recent = true; }, esc, { "cancel esc-global" } },
            { "esc with the popup during a sign-in prompt", [](State& s) { s.popup_shown = s.hello = true; }, esc, {} },
            { "esc with the popup in front", [](State& s) { s.popup_shown = s.popup_foreground = true; }, esc,
                { "emit clip-popup synth-escape" } },
            { "esc with the popup behind", [](State& s) { s.popup_shown = true; }, esc, { "hide_clip_popup" } },
            { "esc with the main window in front", [](State& s) { s.main_front = true; }, esc,
                { "emit main synth-escape" } },
            { "esc with nothing", [](State&) {}, esc, { "cancel esc-global-idle" } },
            { "backup combo ends a standby and the session", [](State&) {}, combo(backup_combo_mask, "Escape"),
                { "cancel_standby", "cancel esc-backup-combo" } },
            { "enter in a session, popup shown", [](State& s) { s.recent = s.popup_shown = s.popup_no_activate = true; },
                combo(0, "Enter"), { "emit overlay region-confirm @" } },
            { "arrow up to the no-activate popup", [](State& s) { s.popup_shown = s.popup_no_activate = true; },
                combo(0, "ArrowUp"), { "clip_nav ArrowUp" } },
            { "arrow down with only the nav flag", [](State& s) { s.popup_nav_keys = true; }, combo(0, "ArrowDown"), {} },
            { "arrow down to the overlay", [](State&) {}, combo(0, "ArrowDown"), { "emit overlay region-drill-down" } },
            { "enter without an overlay", [](State& s) { s.overlay = false; }, combo(0, "Enter"), {} },
            { "F held by a recording session", [](State& s) { s.token = 3; s.recent = s.recording = true; },
                combo(0, "KeyF"), { "emit overlay region-fullscreen @" } },
            { "F held, session not recent", [](State& s) { s.token = 3; }, combo(0, "KeyF"), {} },
            { "tab routed to the popup", [](State& s) { s.region_route = 0; }, combo(0, "Tab"), { "clip_nav Tab" } },
            { "slash routed to the popup", [](State& s) { s.region_route = 0; }, combo(0, "Slash"), { "clip_nav /" } },
            { "tab routed nowhere", [](State& s) { s.region_route = 1; }, combo(0, "Tab"), {} },
            { "unbound hotkey", [](State&) {}, combo(mod_control, "KeyQ"), {} },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            DispatchRig rig;
            (void)rig.registry.register_all(true);
            c.set(rig.s);
            EXPECT_EQ(rig.press(c.key, false), c.calls);
        }
    }

    TEST(HotkeyRouting, PressesReachTheirActions)
    {
        struct Case {
            std::string_view name;
            std::function<void(DispatchRig&)> set;
            platform::Shortcut key;
            std::vector<std::string> calls;
        };
        const std::vector<Case> cases = {
            { "print screen", [](DispatchRig&) {}, combo(0, "PrintScreen"), { "action region" } },
            { "ctrl+alt+v", [](DispatchRig&) {}, combo(mod_control | mod_alt, "KeyV"), { "action clipboard_popup" } },
            { "bare F bound and not held", [](DispatchRig& r) { r.s.recent = true; }, combo(0, "KeyF"), { "action timed" } },
            { "bare tab bound, route dispatch", [](DispatchRig&) {}, combo(0, "Tab"), { "action show_window" } },
            { "modified enter goes to the dispatch", [](DispatchRig&) {}, combo(mod_shift, "Enter"), { "action last_region" } },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            DispatchRig rig;
            rig.settings.hotkeys.timed = "KeyF";
            rig.settings.hotkeys.show_window = "Tab";
            rig.settings.hotkeys.last_region = "Shift+Enter";
            (void)rig.registry.register_all(true);
            c.set(rig);
            EXPECT_EQ(rig.press(c.key, true), c.calls);
        }
    }

    TEST(HotkeyRouting, InAppPriorityShortcutWinsWhileTheMainWindowIsInFront)
    {
        DispatchRig rig;
        (void)rig.registry.register_all(true);
        rig.inapp = { "ctrl+alt+v" };
        rig.s.main_front = true;
        EXPECT_TRUE(rig.dispatch->dispatch_hotkey(combo(mod_control | mod_alt, "KeyV")));
        EXPECT_TRUE(rig.press(combo(mod_control | mod_alt, "KeyV"), false).empty());
        rig.s.main_front = false;
        EXPECT_EQ(rig.press(combo(mod_control | mod_alt, "KeyV"), true),
            (std::vector<std::string> { "action clipboard_popup" }));
    }

    TEST(HotkeyRouting, ReleasesDoNothing)
    {
        DispatchRig rig;
        (void)rig.registry.register_all(true);
        rig.dispatch->on_global_shortcut(combo(0, "Escape"), platform::KeyTransition::released);
        rig.dispatch->on_global_shortcut(combo(0, "PrintScreen"), platform::KeyTransition::released);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(rig.calls.empty());
    }

}
}
