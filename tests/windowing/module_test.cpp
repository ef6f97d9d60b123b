#include "windowing/module.h"

#include "windowing/face.h"
#include "windowing/tray_host.h"

#include "app/startup.h"
#include "base/threads.h"
#include "settings/settings_effects.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>
#include <chrono>
#include <thread>

namespace orvane::windowing {
namespace {

    using namespace std::chrono_literals;

    // The dock's and pins' jobs use what the registry lets go after their
    // group (the dock itself): a job still running when the group goes is
    // waited for, so nothing it touches is gone under it.
    TEST(WindowingModule, TheJobsGroupWaitsForARunningJobBeforeItGoes)
    {
        std::atomic<bool> ended = false;
        {
            settings::SettingsEffects effects;
            commands::StateRegistry states;
            commands::Bodies bodies;
            commands::ModuleFill fill(bodies,
                { .startup_steps = app::startup_step_names(), .effects = &effects, .states = &states });
            fill.begin("windowing", module_owner);
            fill_module(fill, ModuleInputs {});
            ASSERT_TRUE(fill.result()) << fill.result().error();
            auto* jobs = states.get<base::TaskGroup>();
            ASSERT_NE(jobs, nullptr);
            jobs->start_unnamed([&] {
                std::this_thread::sleep_for(300ms);
                ended = true;
            });
        }
        EXPECT_TRUE(ended);
    }


    // The module filled as the program fills it, without a shell or a
    // platform: the peers above reach it only through the face.
    struct FilledWindowing {
        settings::SettingsEffects effects;
        commands::StateRegistry states;
        commands::Bodies bodies;
        commands::ModuleFill fill { bodies,
            { .startup_steps = app::startup_step_names(), .effects = &effects, .states = &states } };

        FilledWindowing()
        {
            fill.begin("windowing", module_owner);
            ModuleInputs inputs;
            inputs.tray.states = &states;
            fill_module(fill, std::move(inputs));
            EXPECT_TRUE(fill.result()) << fill.result().error();
        }
    };

    // The tray tells a recording from the replay buffer by what the
    // recorder put in its slot, and before that shows no session at all.
    TEST(WindowingModule, TheTrayShowsTheSessionTheRecordersSlotAnswers)
    {
        FilledWindowing windowing;
        auto before = tray_snapshot(&windowing.states, nullptr);
        EXPECT_FALSE(before.session_running);
        EXPECT_FALSE(before.replay_running);
        struct Case {
            bool session, replay;
        };
        for (auto c : { Case { true, false }, Case { true, true }, Case { false, false } }) {
            set_recorder_watch(windowing.states, {
                .session_running = [c] { return c.session; },
                .runs_replay = [c] { return c.replay; },
                .show_through = {},
                .show_over = {},
            });
            auto shown = tray_snapshot(&windowing.states, nullptr);
            EXPECT_EQ(shown.session_running, c.session) << c.session << c.replay;
            EXPECT_EQ(shown.replay_running, c.replay) << c.session << c.replay;
        }
    }

    // Without a shell no heal is made, whatever capture hands: every
    // request does nothing, every question answers no, and a warm-up run
    // under the busy mark still runs (it paints the window it warms).
    TEST(WindowingModule, WithoutAShellTheHealsStayUnmadeAndAWarmUpStillRuns)
    {
        FilledWindowing windowing;
        auto& states = windowing.states;
        std::vector<std::string> started;
        start_heals(states, {
            .start = [&](std::string_view name, std::function<void()>) { started.emplace_back(name); },
            .sleep = [](std::chrono::milliseconds) { return true; },
            .now_ms = [] { return std::uint64_t(1'000'000); },
            .session_recent = {},
            .prewarm_overlay = {},
            .countdown_active = {},
            .flash_recent = {},
            .shot_toast_visible = {},
        });
        register_helper_rebuild(states, { .label = "edge", .on_glass = [&] { started.emplace_back("on-glass"); } });
        request_hard_heal(states);
        request_soft_heal(states);
        check_canary(states, "test");
        rebuild_when_hidden(states, "shot-toast");
        heal_on_main_unless_busy(states, "test");
        schedule_heal_steps(states, "test", { 0ms });
        EXPECT_TRUE(started.empty());
        int ran = 0;
        while_rebuilding_helpers(states, [&] {
            ++ran;
            EXPECT_FALSE(heal_pass_busy(states));
        });
        EXPECT_EQ(ran, 1);
        EXPECT_FALSE(claim_idle_refresh(states));
        // The registrations themselves need no shell: the display watch's
        // re-wake finds the launcher's step.
        run_on_glass_step(states, "edge");
        EXPECT_EQ(started, std::vector<std::string> { "on-glass" });
    }

}
}
