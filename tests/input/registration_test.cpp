#include "input/registration.h"
#include "input/fake_shortcuts.h"
#include "platform/fakes.h"
#include "platform/key_names.h"

#include <gtest/gtest.h>

namespace orvane::input {
namespace {

    using testing::FakeShortcuts;

    using testing::combo;

    struct RegistrationRig {
        FakeShortcuts shortcuts;
        testing::FakeClock clock;
        HotkeySettings settings;
        int safe_mode = 1;
        std::vector<std::string> log;
        std::vector<std::string> errors;
        std::vector<bool> fullscreen_events;
        HotkeyRegistry registry { shortcuts, clock,
            {
                .settings = [this] { return settings; },
                .safe_mode_level = [this] { return safe_mode; },
                .emit_fullscreen_key_held = [this](bool held) { fullscreen_events.push_back(held); },
                .diagnostic_log = [this](std::string_view line) { log.emplace_back(line); },
                .error_stream = [this](std::string_view line) { errors.emplace_back(line); },
            } };

        std::vector<HotkeyAction> table_actions() const
        {
            std::vector<HotkeyAction> actions;
            for (auto entry : registry.table())
                actions.push_back(entry.action);
            return actions;
        }
    };

    TEST(HotkeyRegistration, RegistersTheDefaultsInOrderWithTheBackupCombo)
    {
        RegistrationRig rig;
        EXPECT_TRUE(rig.registry.register_all(true).empty());
        auto actions = rig.table_actions();
        std::vector<HotkeyAction> expected = { HotkeyAction::region, HotkeyAction::window, HotkeyAction::full_screen,
            HotkeyAction::last_region, HotkeyAction::ocr, HotkeyAction::translate, HotkeyAction::scroll,
            HotkeyAction::video, HotkeyAction::video_pause, HotkeyAction::video_mute, HotkeyAction::video_replay,
            HotkeyAction::video_replay_save, HotkeyAction::clipboard_popup, HotkeyAction::clipboard_templates_popup };
        EXPECT_EQ(actions, expected);
        EXPECT_TRUE(rig.shortcuts.is_registered(combo(backup_combo_mask, "Escape")));
        EXPECT_TRUE(rig.shortcuts.is_registered(combo(mod_control | mod_alt, "KeyV")));
        EXPECT_TRUE(rig.errors.empty());
        EXPECT_TRUE(rig.log.empty()) << "a first pass without Print Screen failures logs nothing";
    }

    TEST(HotkeyRegistration, ConflictsNameUnparsableAndHeldAccelerators)
    {
        RegistrationRig rig;
        rig.settings.hotkeys.clipboard_popup = "Ctrl+Alt+v";
        rig.settings.hotkeys.video = "Ctrl+Alt+F9";
        rig.shortcuts.held_elsewhere.push_back(combo(mod_control | mod_alt, "F9"));
        auto conflicts = rig.registry.register_all(true);
        EXPECT_EQ(conflicts, (std::vector<std::string> { "video", "clipboard_popup" }));
        EXPECT_EQ(rig.registry.conflicts(), conflicts);
        ASSERT_EQ(rig.errors.size(), 1u) << "an accelerator naming no key writes no error line";
        EXPECT_EQ(rig.errors[0], "[hotkey] failed to register video (Ctrl+Alt+F9)");

        // Let go by the other client: the next keeper pass takes it.
        rig.shortcuts.held_elsewhere.clear();
        EXPECT_EQ(rig.registry.register_all(false), (std::vector<std::string> { "clipboard_popup" }));
        EXPECT_TRUE(rig.shortcuts.is_registered(combo(mod_control | mod_alt, "F9")));
    }

    TEST(HotkeyRegistration, RepeatedFailuresOfTheKeeperAreHeldBack)
    {
        RegistrationRig rig;
        rig.shortcuts.held_elsewhere.push_back(combo(mod_control | mod_alt, "F9"));
        for (int pass = 0; pass < 12; ++pass) {
            (void)rig.registry.register_all(false);
            rig.clock.advance(std::chrono::seconds(5));
        }
        EXPECT_EQ(rig.errors.size(), 1u);
        (void)rig.registry.register_all(false);
        ASSERT_EQ(rig.errors.size(), 2u);
        EXPECT_EQ(rig.errors[1], "[hotkey] failed to register video (Ctrl+Alt+F9) (repeated 11 more times)");
    }

    TEST(HotkeyRegistration, DuplicatesBothGetEntriesAndNeitherConflicts)
    {
        RegistrationRig rig;
        rig.settings.hotkeys.timed = "Ctrl+Alt+KeyV";
        EXPECT_TRUE(rig.registry.register_all(true).empty());
        auto table = rig.registry.table();
        auto count = std::ranges::count_if(table, [](auto e) { return e.key == platform::key_code_for_name("KeyV"); });
        EXPECT_EQ(count, 2);
    }

    TEST(HotkeyRegistration, SwitchesLeaveActionsOutWithoutConflicts)
    {
        struct Case {
            std::string_view name;
            std::function<void(RegistrationRig&)> set;
            std::vector<HotkeyAction> absent;
            bool backup;
        };
        const std::vector<Case> cases = {
            { "recording off", [](RegistrationRig& r) { r.settings.video_capture_enabled = false; },
                { HotkeyAction::video, HotkeyAction::video_pause, HotkeyAction::video_replay_save }, true },
            { "popup off", [](RegistrationRig& r) { r.settings.clipboard_popup_enabled = false; },
                { HotkeyAction::clipboard_popup, HotkeyAction::clipboard_templates_popup }, true },
            { "safe mode 0", [](RegistrationRig& r) { r.safe_mode = 0; },
                { HotkeyAction::region, HotkeyAction::ocr, HotkeyAction::translate, HotkeyAction::scroll,
                    HotkeyAction::video },
                false },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name));
            RegistrationRig rig;
            c.set(rig);
            EXPECT_TRUE(rig.registry.register_all(true).empty());
            auto actions = rig.table_actions();
            for (auto action : c.absent)
                EXPECT_EQ(std::ranges::count(actions, action), 0);
            EXPECT_FALSE(actions.empty());
            EXPECT_EQ(rig.shortcuts.is_registered(combo(backup_combo_mask, "Escape")), c.backup);
        }
    }

    TEST(HotkeyRegistration, SwitchedOffKeepsOnlyTheBackupCombo)
    {
        RegistrationRig rig;
        rig.settings.hotkeys_enabled = false;
        EXPECT_TRUE(rig.registry.register_all(true).empty());
        EXPECT_TRUE(rig.registry.table().empty());
        EXPECT_FALSE(rig.registry.enabled_flag());
        EXPECT_EQ(rig.shortcuts.held(), (std::vector<platform::Shortcut> { combo(backup_combo_mask, "Escape") }));
    }

    TEST(HotkeyRegistration, PauseHoldsOffTheKeeperFor120Seconds)
    {
        RegistrationRig rig;
        (void)rig.registry.register_all(true);
        rig.registry.fullscreen_key_token() = 7;
        rig.registry.pause();
        EXPECT_TRUE(rig.shortcuts.held().empty());
        EXPECT_TRUE(rig.registry.table().empty());
        EXPECT_EQ(rig.registry.fullscreen_key_token().load(), 0u);
        EXPECT_EQ(rig.fullscreen_events.back(), false);

        for (int second = 5; second < 120; second += 5) {
            rig.clock.advance(std::chrono::seconds(5));
            (void)rig.registry.register_all(false);
            ASSERT_TRUE(rig.shortcuts.held().empty()) << "keeper pass at " << second << " s";
        }
        rig.clock.advance(std::chrono::milliseconds(4'999)); // 119.999 s
        (void)rig.registry.register_all(false);
        EXPECT_TRUE(rig.shortcuts.held().empty());
        rig.clock.advance(std::chrono::milliseconds(1)); // exactly 120 s
        (void)rig.registry.register_all(false);
        EXPECT_EQ(rig.registry.table().size(), 14u);
    }

    TEST(HotkeyRegistration, PauseWithTheClockGoingBackStaysPaused)
    {
        RegistrationRig rig;
        rig.registry.pause();
        rig.clock.set_wall(std::chrono::system_clock::time_point(std::chrono::seconds(1'600'000'000)));
        EXPECT_TRUE(rig.registry.paused());
        (void)rig.registry.register_all(false);
        EXPECT_TRUE(rig.shortcuts.held().empty());
        rig.registry.resume();
        EXPECT_FALSE(rig.registry.paused());
        EXPECT_EQ(rig.registry.table().size(), 14u);
    }

    TEST(HotkeyRegistration, PrintScreenTakenByTheDesktopIsReportedOnChangeOnly)
    {
        RegistrationRig rig;
        auto print = [](std::uint32_t mask) { return combo(mask, "PrintScreen"); };
        rig.shortcuts.held_elsewhere = { print(0), print(mod_alt) };
        auto conflicts = rig.registry.register_all(true);
        EXPECT_EQ(conflicts, (std::vector<std::string> { "region", "window" }));
        EXPECT_EQ(rig.registry.printscreen_backup_lost(), (std::vector<std::string> { "region", "window" }));
        ASSERT_EQ(rig.log.size(), 1u);
        EXPECT_TRUE(rig.log[0].starts_with(
            "[hotkey] PrintScreen backup (RegisterHotKey) LOST for [\"region\", \"window\"] — another app holds the key"))
            << rig.log[0];

        (void)rig.registry.register_all(false);
        EXPECT_EQ(rig.log.size(), 1u) << "an unchanged list logs nothing";

        rig.shortcuts.held_elsewhere = { print(mod_alt) };
        (void)rig.registry.register_all(false);
        ASSERT_EQ(rig.log.size(), 2u);
        EXPECT_TRUE(rig.log[1].find("LOST for [\"window\"]") != std::string::npos);

        rig.shortcuts.held_elsewhere.clear();
        (void)rig.registry.register_all(false);
        ASSERT_EQ(rig.log.size(), 3u);
        EXPECT_EQ(rig.log[2], "[hotkey] PrintScreen backup (RegisterHotKey) RECOVERED");
        EXPECT_TRUE(rig.registry.conflicts().empty());
    }

    TEST(HotkeyRegistration, PrintScreenLeftToTheDesktopIsNeitherTakenNorAConflict)
    {
        RegistrationRig rig;
        rig.shortcuts.held_elsewhere = { combo(0, "PrintScreen") };
        rig.registry.set_printscreen_priority(false);
        EXPECT_TRUE(rig.registry.register_all(true).empty());
        EXPECT_TRUE(rig.registry.printscreen_backup_lost().empty());
        auto actions = rig.table_actions();
        EXPECT_EQ(std::ranges::count(actions, HotkeyAction::region), 0);
        EXPECT_FALSE(rig.shortcuts.is_registered(combo(mod_alt, "PrintScreen")));
        EXPECT_TRUE(rig.shortcuts.is_registered(combo(mod_control | mod_alt, "KeyV")));
    }

}
}
