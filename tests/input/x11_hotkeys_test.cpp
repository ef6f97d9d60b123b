// The hotkeys on an X server of each case's own (they hold keys, grab them
// and switch the lock keys, all of which the server's other clients would
// see): grabs taken from the root window, presses made through XTest by a
// second client, combinations held by that client.

#include "input/dispatch.h"
#include "needs.h"
#include "platform/fakes.h"
#include "platform/global_shortcuts.h"
#include "platform/key_observer.h"
#include "input/key_hook.h"
#include "input/key_pollers.h"
#include "fake_shortcuts.h"
#include "input/module.h"
#include "platform/key_names.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

// Last: Xlib defines macros (None, Bool) that the headers above use as names.
#include "capture/x_server.h"
#include "input/x_keys.h"

#include <X11/Xatom.h>

namespace orvane::input {
namespace {

    struct Rig {
        testing::FakeClock clock;
        HotkeySettings settings;
        std::unique_ptr<platform::GlobalShortcuts> shortcuts;
        std::unique_ptr<HotkeyRegistry> registry;
        std::unique_ptr<HotkeyDispatch> dispatch;
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<HotkeyAction> ran;

        Rig()
        {
            auto made = platform::make_x11_global_shortcuts();
            if (!made)
                return;
            shortcuts = std::move(*made);
            registry = std::make_unique<HotkeyRegistry>(*shortcuts, clock,
                RegistrationHooks { .settings = [this] { return settings; }, .safe_mode_level = [] { return 1; } });
            HotkeyActions actions;
            for (const auto& row : hotkey_action_rows)
                actions.run[std::size_t(row.action)] = [this, action = row.action]() -> std::expected<void, std::string> {
                    std::lock_guard lock(mutex);
                    ran.push_back(action);
                    cv.notify_all();
                    return {};
                };
            dispatch = std::make_unique<HotkeyDispatch>(*registry, SessionView {}, nullptr, std::move(actions));
            shortcuts->set_handler([this](platform::Shortcut s, platform::KeyTransition t) {
                dispatch->on_global_shortcut(s, t);
            });
        }

        ~Rig()
        {
            if (shortcuts)
                shortcuts->set_handler({});
        }

        bool wait_for(HotkeyAction action, int bound_ms = 3000)
        {
            std::unique_lock lock(mutex);
            return cv.wait_for(lock, std::chrono::milliseconds(bound_ms),
                [&] { return std::ranges::find(ran, action) != ran.end(); });
        }
        void forget()
        {
            std::lock_guard lock(mutex);
            ran.clear();
        }
    };

    // The defaults pressed as a hand would. Those of the recording actions
    // are Ctrl+Alt with an F key, which the keymap makes the server's
    // terminal switch: the server runs it instead of delivering the press to
    // the grab, but its raw press still comes to us.
    TEST(X11Hotkeys, TheDefaultsPressedThroughXTestReachTheirActions)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        testing::XKeys keys;
        Rig rig;
        ASSERT_TRUE(rig.shortcuts);
        EXPECT_TRUE(rig.registry->register_all(true).empty());
        struct Case {
            std::initializer_list<KeySym> chord;
            HotkeyAction action;
        };
        const Case cases[] = {
            { { XK_Print }, HotkeyAction::region },
            { { XK_Control_L, XK_Alt_L, XK_v }, HotkeyAction::clipboard_popup },
            { { XK_Control_L, XK_Alt_L, XK_F9 }, HotkeyAction::video },
            { { XK_Control_L, XK_Alt_L, XK_F10 }, HotkeyAction::video_pause },
            { { XK_Control_L, XK_Alt_L, XK_Shift_L, XK_F12 }, HotkeyAction::video_replay_save },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(hotkey_action_row(c.action).name);
            keys.chord(c.chord);
            EXPECT_TRUE(rig.wait_for(c.action));
        }
        // Without all its modifiers the F key runs nothing.
        rig.forget();
        keys.chord({ XK_F9 });
        keys.chord({ XK_Control_L, XK_F9 });
        keys.chord({ XK_Print });
        EXPECT_TRUE(rig.wait_for(HotkeyAction::region));
        std::lock_guard lock(rig.mutex);
        EXPECT_EQ(rig.ran, std::vector<HotkeyAction> { HotkeyAction::region });
    }

    // A server that runs on a virtual terminal (it names it on the root
    // window) would leave the desktop for another terminal at the switch:
    // the combinations it switches with are conflicts the settings page shows.
    TEST(X11Hotkeys, OnAServerOfAVirtualTerminalItsTerminalSwitchesAreConflicts)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        Display* display = XOpenDisplay(nullptr);
        ASSERT_NE(display, nullptr);
        const Atom terminal_atom = XInternAtom(display, "XFree86_VT", False);
        const long terminal = 7;
        XChangeProperty(display, DefaultRootWindow(display), terminal_atom, XA_INTEGER, 32, PropModeReplace,
            reinterpret_cast<const unsigned char*>(&terminal), 1);
        XSync(display, False);
        {
            testing::XKeys keys;
            Rig rig;
            ASSERT_TRUE(rig.shortcuts);
            // With Shift too the keymap gives F12 no switch: that one stays.
            EXPECT_EQ(rig.registry->register_all(true),
                (std::vector<std::string> { "video", "video_pause", "video_mute", "video_replay" }));
            EXPECT_EQ(rig.registry->conflicts(),
                (std::vector<std::string> { "video", "video_pause", "video_mute", "video_replay" }));
            keys.chord({ XK_Control_L, XK_Alt_L, XK_Shift_L, XK_F12 });
            EXPECT_TRUE(rig.wait_for(HotkeyAction::video_replay_save));
        }
        XDeleteProperty(display, DefaultRootWindow(display), terminal_atom);
        XCloseDisplay(display);
    }

    TEST(X11Hotkeys, CombinationHeldByAnotherClientIsAConflict)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        testing::XKeys other;
        ASSERT_TRUE(other.ok());
        ASSERT_TRUE(other.grab(ControlMask | Mod1Mask, XK_F9));
        Rig rig;
        ASSERT_TRUE(rig.shortcuts);
        EXPECT_EQ(rig.registry->register_all(true), (std::vector<std::string> { "video" }));
        EXPECT_EQ(rig.registry->conflicts(), (std::vector<std::string> { "video" }));

        // Let go: the next keeper pass takes it and the conflict goes.
        other.ungrab(ControlMask | Mod1Mask, XK_F9);
        EXPECT_TRUE(rig.registry->register_all(false).empty());
        EXPECT_TRUE(rig.registry->conflicts().empty());
        EXPECT_FALSE(other.grab(ControlMask | Mod1Mask, XK_F9)) << "the combination is ours now";
    }

    TEST(X11Hotkeys, HotkeysWorkWithNumLockAndCapsLockOn)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        testing::XKeys keys;
        Rig rig;
        ASSERT_TRUE(rig.shortcuts);
        (void)rig.registry->register_all(true);
        if (!keys.num_lock_on())
            keys.chord({ XK_Num_Lock });
        ASSERT_TRUE(keys.num_lock_on());
        keys.chord({ XK_Control_L, XK_Alt_L, XK_v });
        EXPECT_TRUE(rig.wait_for(HotkeyAction::clipboard_popup)) << "Num Lock on";
        rig.forget();
        keys.chord({ XK_Caps_Lock });
        keys.chord({ XK_Print });
        EXPECT_TRUE(rig.wait_for(HotkeyAction::region)) << "Num Lock and Caps Lock on";
        keys.chord({ XK_Caps_Lock });
        keys.chord({ XK_Num_Lock });
        EXPECT_FALSE(keys.num_lock_on());
    }

    TEST(X11Hotkeys, PauseReleasesTheGrabsAndTheKeeperTakesThemBackAfter120Seconds)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        testing::XKeys other;
        Rig rig;
        ASSERT_TRUE(rig.shortcuts);
        (void)rig.registry->register_all(true);
        EXPECT_FALSE(other.grab(0, XK_Print));

        rig.registry->pause();
        ASSERT_TRUE(other.grab(0, XK_Print)) << "a paused combination is free for others";
        other.ungrab(0, XK_Print);
        rig.clock.advance(std::chrono::seconds(115));
        (void)rig.registry->register_all(false);
        EXPECT_TRUE(other.grab(0, XK_Print)) << "still paused at 115 s";
        other.ungrab(0, XK_Print);

        rig.clock.advance(std::chrono::seconds(5));
        EXPECT_TRUE(rig.registry->register_all(false).empty());
        EXPECT_FALSE(other.grab(0, XK_Print)) << "taken back at 120 s";
        testing::XKeys keys;
        keys.chord({ XK_Print });
        EXPECT_TRUE(rig.wait_for(HotkeyAction::region));
    }

    // The region keys are taken first thing in a start, long before the
    // hotkeys listen: a press meanwhile is kept and reaches the handler set
    // later, in order. Hotkeys turned off, or a safe mode without region
    // capture, take nothing.
    TEST(X11Hotkeys, RegionKeysTakenAtTheStartKeepTheirPressesForTheHandlerSetLater)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        testing::XKeys other;
        settings::AppSettings off;
        off.hotkeys_enabled = false;
        for (auto [record, level] : { std::pair { off, 1 }, std::pair { settings::AppSettings {}, 0 } }) {
            auto shortcuts = platform::make_x11_global_shortcuts();
            ASSERT_TRUE(shortcuts) << shortcuts.error();
            take_region_keys_at_start(**shortcuts, record, level);
            EXPECT_TRUE(other.grab(0, XK_Print)) << "enabled " << record.hotkeys_enabled << ", safe mode " << level;
            other.ungrab(0, XK_Print);
        }

        auto shortcuts = platform::make_x11_global_shortcuts();
        ASSERT_TRUE(shortcuts) << shortcuts.error();
        take_region_keys_at_start(**shortcuts, settings::AppSettings {}, 1);
        EXPECT_FALSE(other.grab(0, XK_Print));
        EXPECT_FALSE(other.grab(ControlMask | ShiftMask, XK_Print)) << "the text capture's Ctrl+Shift+Print";
        testing::XKeys keys;
        keys.chord({ XK_Print });
        // The press reaches the shortcuts' connection before anyone listens.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<platform::KeyTransition> seen;
        (*shortcuts)->set_handler([&](platform::Shortcut shortcut, platform::KeyTransition transition) {
            std::lock_guard lock(mutex);
            if (shortcut == platform::Shortcut { 0, platform::key_code_for_name("PrintScreen").value() })
                seen.push_back(transition);
            cv.notify_all();
        });
        std::unique_lock lock(mutex);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return seen.size() >= 2; }));
        EXPECT_EQ(seen, (std::vector { platform::KeyTransition::pressed, platform::KeyTransition::released }));
        lock.unlock();
        (*shortcuts)->set_handler({});
    }

    TEST(X11KeyObserver, TwoCtrlTapsTypedThroughXTestAreADoubleTap)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        std::mutex mutex;
        std::condition_variable cv;
        int fired = 0;
        bool saw_injected = false;
        std::atomic<std::uint64_t> now { 1 };
        // Counts the Ctrl double taps the hook fires.
        struct Taps final : KeyHookHost {
            std::mutex& mutex;
            std::condition_variable& cv;
            int& fired;
            Taps(std::mutex& mutex, std::condition_variable& cv, int& fired)
                : mutex(mutex)
                , cv(cv)
                , fired(fired)
            {
            }
            void fire_double_tap(DoubleTapSlot slot) override
            {
                std::lock_guard lock(mutex);
                fired += slot == DoubleTapSlot::ctrl;
                cv.notify_all();
            }
        };
        KeyHook hook({
            .now_ms = [&] { return now.load(); },
            .host = std::make_shared<Taps>(mutex, cv, fired),
        });
        auto observer = platform::make_x11_key_observer([&](const platform::ObservedKey& key) {
            {
                std::lock_guard lock(mutex);
                saw_injected |= key.injected;
            }
            now += 40;
            (void)hook.on_event({ key.pressed ? KeyPhase::down : KeyPhase::up, key.key, key.injected });
        });
        ASSERT_TRUE(observer) << observer.error();
        testing::XKeys keys;
        keys.chord({ XK_Control_L });
        keys.chord({ XK_Control_L });
        std::unique_lock lock(mutex);
        EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return fired == 1; }));
        EXPECT_TRUE(saw_injected) << "XTest keys are marked as injected";
    }

    TEST(X11KeyObserver, AKeyboardGrabbedByAnotherClientIsSeen)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        auto observer = platform::make_x11_key_observer([](const platform::ObservedKey&) {});
        ASSERT_TRUE(observer) << observer.error();
        EXPECT_FALSE((*observer)->keyboard_held_elsewhere());
        testing::XKeys other;
        ASSERT_EQ(XGrabKeyboard(other.display(), DefaultRootWindow(other.display()), False, GrabModeAsync,
                      GrabModeAsync, CurrentTime),
            GrabSuccess);
        XSync(other.display(), False);
        EXPECT_TRUE((*observer)->keyboard_held_elsewhere());
        XUngrabKeyboard(other.display(), CurrentTime);
        XSync(other.display(), False);
        EXPECT_FALSE((*observer)->keyboard_held_elsewhere());
    }

    // The pollers sleep until the observer says input came: a key or button
    // going down must say so, also while another client holds the keyboard.
    TEST(X11KeyObserver, KeysAndButtonsGoingDownWakeTheWatchesAlsoUnderAnotherClientsGrab)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        std::mutex mutex;
        std::condition_variable cv;
        int inputs = 0;
        auto observer = platform::make_x11_key_observer([](const platform::ObservedKey&) {}, [&] {
            std::lock_guard lock(mutex);
            ++inputs;
            cv.notify_all();
        });
        ASSERT_TRUE(observer) << observer.error();
        testing::XKeys keys;
        auto wakes = [&](const char* what, const std::function<void()>& act) {
            int before = 0;
            {
                std::lock_guard lock(mutex);
                before = inputs;
            }
            act();
            std::unique_lock lock(mutex);
            EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return inputs > before; })) << what;
        };
        wakes("a letter", [&] { keys.key(XK_a, true); });
        keys.key(XK_a, false);
        wakes("a pointer button", [&] { keys.button(1, true); });
        keys.button(1, false);
        ASSERT_EQ(XGrabKeyboard(keys.display(), DefaultRootWindow(keys.display()), False, GrabModeAsync, GrabModeAsync,
                      CurrentTime),
            GrabSuccess);
        XSync(keys.display(), False);
        wakes("Ctrl under another client's keyboard grab", [&] { keys.key(XK_Control_L, true); });
        keys.key(XK_Control_L, false);
        XUngrabKeyboard(keys.display(), CurrentTime);
        XSync(keys.display(), False);
    }

    TEST(X11KeyObserver, HeldKeysAndButtonsAreReadAndTheCtrlPollerPairsTapsFromThem)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        auto observer = platform::make_x11_key_observer([](const platform::ObservedKey&) {});
        ASSERT_TRUE(observer) << observer.error();
        testing::XKeys keys;
        auto key = [&keys](KeySym sym, bool down) { keys.key(sym, down); };
        key(XK_Control_L, true);
        key(XK_a, true);
        keys.button(1, true);
        auto held = (*observer)->held_now();
        key(XK_a, false);
        key(XK_Control_L, false);
        keys.button(1, false);
        auto sample = ctrl_sample_of(held.keys, held.pointer_button);
        EXPECT_TRUE(sample.ctrl_down);
        EXPECT_EQ(sample.other_key, std::uint32_t('a'));
        EXPECT_TRUE(held.pointer_button);
        EXPECT_TRUE((*observer)->held_now().keys.empty());

        // The poller alone, fed from the live state every 12 ms as the
        // program does: two Ctrl taps typed through XTest fire once.
        std::atomic<int> fired { 0 };
        std::atomic<bool> stop { false };
        struct CountedTaps : CtrlTapHost {
            std::atomic<int>& fired;
            explicit CountedTaps(std::atomic<int>& count)
                : fired(count)
            {
            }
            KeyHook::Stamps stamps() override { return {}; }
            void spoil_taps() override { }
            void fire() override { ++fired; }
            std::string foreground_app() override { return "?"; }
        };
        std::thread polling([&] {
            CountedTaps taps(fired);
            CtrlTapPoller poller(taps, {});
            auto start = std::chrono::steady_clock::now();
            while (!stop) {
                std::this_thread::sleep_for(ctrl_poll_interval);
                auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - start);
                auto live = (*observer)->held_now();
                poller.step(ctrl_sample_of(live.keys, live.pointer_button), std::uint64_t(now.count()) + 1'000);
            }
        });
        for (int i = 0; i < 2; ++i) {
            key(XK_Control_L, true);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            key(XK_Control_L, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        stop = true;
        polling.join();
        EXPECT_EQ(fired.load(), 1);
    }

    TEST(X11KeyObserver, TheInappPollerDeliversAHeldShortcutOnceWhileTheMainWindowIsInFront)
    {
        ASSERT_TRUE(testing::own_display());
        ASSERT_TRUE(testing::display_available());
        testing::FakeClock clock;
        testing::FakeShortcuts shortcuts;
        Hotkeys hotkeys(shortcuts, clock, {}, {}, {}, {}, {}, {}, {});
        hotkeys.start_observer();
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::string> delivered;
        std::atomic<bool> front { false };
        hotkeys.set_inapp_priority({ "Ctrl+K" });
        hotkeys.start_pollers({ .main_front = [&] { return front.load(); },
            .deliver_inapp = [&](std::string text) {
                std::lock_guard lock(mutex);
                delivered.push_back(std::move(text));
                cv.notify_all();
            } });
        testing::XKeys keys;
        auto key = [&keys](KeySym sym, bool down) { keys.key(sym, down); };
        // Typed while another window is in front: not the main page's.
        key(XK_Control_L, true);
        key(XK_k, true);
        std::this_thread::sleep_for(std::chrono::milliseconds(80));
        // The main window comes to the front with the keys still held: a press.
        front = true;
        {
            std::unique_lock lock(mutex);
            EXPECT_TRUE(cv.wait_for(lock, std::chrono::seconds(3), [&] { return !delivered.empty(); }));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        key(XK_k, false);
        key(XK_Control_L, false);
        std::lock_guard lock(mutex);
        EXPECT_EQ(delivered, std::vector<std::string> { "ctrl+k" }) << "held keys deliver once";
    }

}
}
