#include "windowing/module.h"

#include "app/startup.h"
#include "base/threads.h"
#include "settings/settings_effects.h"

#include <gtest/gtest.h>

#include <atomic>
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

}
}
