#include "input/module.h"

#include "app/log_support.h"
#include "app/startup.h"
#include "input/face.h"
#include "input/fake_shortcuts.h"
#include "input/hotkeys.h"
#include "input/printscreen_takeover.h"
#include "platform/key_names.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace orvane::input {
namespace {

    using settings::AppSettings;

    using testing::combo;

    // The hotkeys module filled as the application fills it, over shortcuts
    // in memory and a settings file of its own; its start-up steps are run
    // by hand.
    struct StartupRig {
        explicit StartupRig(AppSettings record, SessionView view = {})
            : settings(std::make_shared<settings::SettingsState>(home.folders(), std::move(record)))
        {
            states.manage(settings);
            commands::ModuleFill fill(bodies,
                { .startup_steps = app::startup_step_names(), .effects = &effects, .states = &states });
            fill.begin("input", module_owner);
            fill_module(fill,
                { .shortcuts = &shortcuts,
                    .clock = clock,
                    .states = states,
                    .view = std::move(view),
                    .store_startup_notice = [this](std::string text) { notices.push_back(std::move(text)); } });
            EXPECT_TRUE(fill.result()) << fill.result().error();
            steps = fill.take_startup_steps();
        }

        void run(std::string_view step)
        {
            auto found = steps.find(step);
            ASSERT_NE(found, steps.end()) << step;
            ASSERT_TRUE(found->second()) << step;
        }

        bool auto_freed_on_disk() const
        {
            auto record = nlohmann::json::parse(settings::testing::read_file(home.settings_file()), nullptr, false);
            return record.is_object() && record.value("printscreen_auto_freed", false);
        }

        orvane::testing::ScratchLogs logs;
        settings::testing::ScratchHome home;
        orvane::testing::FakeShortcuts shortcuts;
        orvane::testing::FakeClock clock;
        settings::SettingsEffects effects;
        commands::StateRegistry states;
        std::shared_ptr<settings::SettingsState> settings;
        std::vector<std::string> notices;
        commands::Bodies bodies;
        std::map<std::string, commands::StepAction, std::less<>> steps;
    };

    AppSettings in_language(std::string language)
    {
        AppSettings record;
        record.language = std::move(language);
        return record;
    }

    // The countdown polls Esc every 100 ms: a quick press and release
    // between two polls must still count, so the hook keeps it while a
    // countdown runs, as for a region session; otherwise Esc is the focused
    // window's alone.
    TEST(HotkeyStartup, AQuickEscDuringACountdownIsKeptForItsPoll)
    {
        for (bool counting : { true, false }) {
            StartupRig rig(in_language("en"), { .countdown_active = [counting] { return counting; } });
            auto* hotkeys = rig.states.get<Hotkeys>();
            ASSERT_NE(hotkeys, nullptr);
            (void)hotkeys->hook().on_event({ KeyPhase::down, 0xff1b, false });
            (void)hotkeys->hook().on_event({ KeyPhase::up, 0xff1b, false });
            EXPECT_EQ(esc_key_down(rig.states), counting) << (counting ? "counting down" : "no countdown");
        }
    }

    TEST(HotkeyStartup, RegistrationFailuresGoThroughTheProcessLog)
    {
        StartupRig rig(in_language("en"));
        rig.shortcuts.held_elsewhere.push_back(combo(mod_control | mod_alt, "KeyV"));
        rig.run("register_all_hotkeys");
        EXPECT_EQ(rig.logs.stderr_lines(),
            (std::vector<std::string> { "[hotkey] failed to register clipboard_popup (Ctrl+Alt+KeyV)\n",
                "[hotkey] unavailable at startup: [\"clipboard_popup\"]\n" }));
    }

    TEST(HotkeyStartup, PrintScreenTakeoverTellsTheUserOnlyWhenTheKeyBecameOurs)
    {
        enum class Print { free, held_then_let_go, held_throughout };
        struct Case {
            std::string_view name;
            Print print;
            bool done_before;
            std::string language;
            std::vector<std::string> notices;
        };
        const Case cases[] = {
            { "taken over, English", Print::held_then_let_go, false, "en",
                { std::string(printscreen_takeover_notice(true)) } },
            { "taken over, Japanese", Print::held_then_let_go, false, "ja",
                { std::string(printscreen_takeover_notice(false)) } },
            { "the key was ours already", Print::free, false, "en", {} },
            // Another client keeps it: saying it now opens Orvane would be untrue.
            { "still held elsewhere", Print::held_throughout, false, "en", {} },
            { "done at an earlier start", Print::held_then_let_go, true, "en", {} },
        };
        for (const auto& c : cases) {
            AppSettings record = in_language(c.language);
            record.printscreen_auto_freed = c.done_before;
            StartupRig rig(record);
            const auto print = combo(0, "PrintScreen");
            if (c.print != Print::free)
                rig.shortcuts.held_elsewhere.push_back(print);
            rig.run("register_all_hotkeys");
            if (c.print == Print::held_then_let_go)
                rig.shortcuts.held_elsewhere.clear();
            rig.run("printscreen_takeover_at_start");
            EXPECT_EQ(rig.notices, c.notices) << c.name;
            EXPECT_TRUE(rig.settings->current().printscreen_auto_freed) << c.name;
            EXPECT_EQ(rig.auto_freed_on_disk(), !c.done_before) << c.name << ": written once, at the first start";
            EXPECT_EQ(rig.shortcuts.is_registered(print), c.print == Print::free || (!c.done_before && c.print == Print::held_then_let_go)) << c.name;
        }
    }

}
}
