#include "app/exit.h"
#include "app/startup.h"
#include "commands/module.h"
#include "commands/owner_3.generated.h"
#include "commands/owner_5.generated.h"
#include "settings/settings_effects.h"

#include <gtest/gtest.h>
#include <set>

namespace orvane::app {
namespace {

    commands::StepAction go_on()
    {
        return [] { return commands::StepOutcome::go_on; };
    }

    // A module filling the real tables: each wrong fill is named in the
    // errors and leaves the first fill in place.
    TEST(ModuleFill, WrongFillsAreErrors)
    {
        commands::Bodies bodies;
        settings::SettingsEffects effects;
        commands::StateRegistry states;
        commands::ModuleFill fill(bodies,
            { .startup_steps = startup_step_names(),
                .exit_steps = exit_steps(),
                .effects = &effects,
                .states = &states });
        fill.begin("settings", 3);

        int first_calls = 0;
        fill.startup_step("load_settings", go_on());
        fill.startup_step("load_settings", go_on());
        fill.startup_step("load_setting", go_on());
        fill.exit_step("remove_run_marker", [] {});
        fill.exit_step("remove_run_marker", [] {});
        fill.exit_step("unlock_everything", [] {});
        fill.effect(settings::effect::start_library_watcher, std::function<void()>([&] { ++first_calls; }));
        fill.effect(settings::effect::start_library_watcher, std::function<void()>([] {}));
        fill.effect(commands::Slot<void()> { "start_the_library_watcher" }, std::function<void()>([] {}));
        fill.effect(commands::Slot<void(int)> { "set_safe_capture" }, std::function<void(int)>([](int) {}));
        ORVANE_BODY(fill, default_hotkeys)
            = []() -> commands::Result<settings::Hotkeys> { return settings::Hotkeys { .region = "first" }; };
        ORVANE_BODY(fill, default_hotkeys)
            = []() -> commands::Result<settings::Hotkeys> { return settings::Hotkeys { .region = "second" }; };
        ORVANE_BODY(fill, greet)
            = [](commands::GreetArgs&&) -> commands::Result<std::string> { return "owner 5's"; };
        fill.body("no_such_command", &commands::Bodies::greet)
            = [](commands::GreetArgs&&) -> commands::Result<std::string> { return ""; };
        fill.state(std::make_shared<int>(1));
        fill.state(std::make_shared<int>(2));

        EXPECT_EQ(fill.errors(),
            (std::vector<std::string> {
                "settings: start-up step \"load_settings\" filled twice",
                "settings: unknown start-up step \"load_setting\"",
                "settings: exit step \"remove_run_marker\" filled twice",
                "settings: unknown exit step \"unlock_everything\"",
                "settings: slot \"start_library_watcher\" filled twice",
                "settings: unknown slot \"start_the_library_watcher\"",
                "settings: slot \"set_safe_capture\" filled with another signature",
                "settings: command \"default_hotkeys\" filled twice",
                "settings: command \"greet\" belongs to owner 5, not 3",
                "settings: unknown command \"no_such_command\"",
                "settings: state managed twice",
            }));
        ASSERT_FALSE(fill.result());

        // What was filled first stays; the refused fills changed nothing.
        effects.call(settings::effect::start_library_watcher);
        EXPECT_EQ(first_calls, 1);
        EXPECT_FALSE(effects.filled("set_safe_capture"));
        EXPECT_EQ(bodies.default_hotkeys()->region, "first");
        EXPECT_FALSE(bodies.greet);
        EXPECT_EQ(*states.get<int>(), 1);
    }

    TEST(ModuleFill, UnfilledSlotsDoNothingAndAnswerTheirDefault)
    {
        settings::SettingsEffects effects;
        EXPECT_FALSE(effects.call(settings::effect::clip_popup_is_open));
        effects.call(settings::effect::apply_replay_seconds, 30u); // nothing to call: no throw
        ASSERT_TRUE(
            effects.fill(settings::effect::clip_popup_is_open, std::function<bool()>([] { return true; })));
        EXPECT_TRUE(effects.call(settings::effect::clip_popup_is_open));
        // Every slot name appears once, in the save's order.
        auto names = effects.names();
        EXPECT_EQ(names.front(), "apply_replay_seconds");
        EXPECT_EQ(std::set<std::string_view>(names.begin(), names.end()).size(), names.size());
    }

}
}
