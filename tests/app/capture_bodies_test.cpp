#include "app/startup.h"
#include "base/threads.h"
#include "capture/fake_screen.h"
#include "capture/wiring.h"
#include "capture/grab/grab_housekeeping.h"
#include "capture/module.h"
#include "commands/harness.h"
#include "settings/settings_store.h"
#include "settings/settings_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

namespace orvane::app {
namespace {

    using commands::testing::Harness;
    using settings::AppSettings;
    using settings::SettingsState;
    using settings::testing::ScratchHome;

    // The capture module's save commands as the pages reach them, over a
    // scripted screen and a save folder of their own.
    struct CaptureCalls {
        // `real_clock`: the module counts on it instead of the fake one (a
        // countdown waits through real time).
        explicit CaptureCalls(AppSettings record, platform::Clock* real_clock = nullptr)
            : module_clock(real_clock ? *real_clock : clock)
            , state(std::make_shared<SettingsState>(home.folders(), std::move(record)))
        {
            states.manage(state);
        }

        commands::Bodies bodies()
        {
            commands::Bodies bodies;
            commands::ModuleFill fill(
                bodies, { .startup_steps = startup_step_names(), .effects = &effects, .states = &states });
            fill.begin("capture", capture::module_owner);
            capture::fill_module(fill,
                { .screen = screen,
                    .clock = module_clock,
                    .states = states,
                    .jobs = jobs,
                    .folders = &home.folders(),
                    .effects = &effects });
            EXPECT_TRUE(fill.result()) << fill.result().error();
            startup_steps = fill.take_startup_steps();
            return bodies;
        }

        // As the application's exit does: the module's threads are stopped
        // and waited for before anything they use goes.
        ~CaptureCalls()
        {
            jobs.stop();
            EXPECT_TRUE(jobs.wait_idle(std::chrono::seconds(10))) << "a capture thread outlived the test";
        }

        // Runs one of the module's start-up steps as the start-up does.
        void run_startup_step(std::string_view name)
        {
            auto step = startup_steps.find(name);
            ASSERT_NE(step, startup_steps.end()) << name;
            EXPECT_TRUE(step->second()) << name;
        }

        ScratchHome home;
        testing::FakeClock clock;
        platform::Clock& module_clock;
        testing::FakeScreen screen;
        settings::SettingsEffects effects;
        commands::StateRegistry states;
        std::shared_ptr<SettingsState> state;
        base::TaskGroup jobs;
        std::map<std::string, commands::StepAction, std::less<>> startup_steps;
        Harness harness { bodies() };
    };

    AppSettings saving_into(const std::filesystem::path& folder)
    {
        AppSettings record;
        record.save_dir = folder;
        record.image_format = "png";
        record.feedback_sound = false;
        record.auto_clipboard = false;
        return record;
    }

    // The commands answer before their thread has saved: waits (at most 5 s)
    // for the capture's file.
    bool png_appears(const std::filesystem::path& folder)
    {
        for (int i = 0; i < 500; ++i) {
            std::error_code error;
            for (const auto& entry : std::filesystem::directory_iterator(folder, error))
                if (entry.path().extension() == ".png")
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    TEST(CaptureBodies, FullScreenFromTheAppWritesAFileAndAnswersAtOnce)
    {
        ScratchHome place;
        auto folder = place.home() / "shots";
        CaptureCalls calls(saving_into(folder));
        EXPECT_EQ(calls.harness.call("capture_full_screen_from_app"), "null");
        EXPECT_TRUE(png_appears(folder));
    }

    TEST(CaptureBodies, FullScreenWithTheDockOnButNoDockWindowStillWritesAFile)
    {
        ScratchHome place;
        auto folder = place.home() / "shots";
        AppSettings record = saving_into(folder);
        record.capture_dock = true;
        CaptureCalls calls(record);
        EXPECT_EQ(calls.harness.call("capture_full_screen_from_app"), "null");
        EXPECT_TRUE(png_appears(folder));
    }

    TEST(CaptureBodies, TheGrabsFollowTheSafeCaptureSettingWithoutARestart)
    {
        ScratchHome place;
        CaptureCalls calls(saving_into(place.home() / "shots"));
        auto* grabs = calls.states.get<capture::ScreenGrabs>();
        ASSERT_TRUE(grabs);
        ASSERT_FALSE(grabs->safe_capture().load());
        // What a settings save and the tray's toggle call with the new value.
        calls.effects.call(settings::effect::set_safe_capture, true);
        EXPECT_TRUE(grabs->safe_capture().load());
        calls.effects.call(settings::effect::set_safe_capture, false);
        EXPECT_FALSE(grabs->safe_capture().load());
    }

    TEST(CaptureBodies, LastRegionWithoutOneAnswersTheErrorAndTheLauncherOnlyToasts)
    {
        ScratchHome place;
        AppSettings record = saving_into(place.home() / "shots");
        record.language = "ja";
        CaptureCalls calls(record);
        EXPECT_EQ(calls.harness.error("capture_last_region"), "前回の範囲がまだありません");
        EXPECT_EQ(calls.harness.call("capture_last_region_from_launcher"), "null");
        EXPECT_FALSE(std::filesystem::exists(place.home() / "shots"));
    }

    TEST(CaptureBodies, LastRegionSavesTheStoredAreaOfTheDesktop)
    {
        ScratchHome place;
        auto folder = place.home() / "shots";
        AppSettings record = saving_into(folder);
        record.last_region = settings::Region { 1, 1, 3, 2 };
        CaptureCalls calls(record);
        EXPECT_EQ(calls.harness.call("capture_last_region"), "null");
        EXPECT_TRUE(png_appears(folder));
    }

    // The launcher's full-screen recording button answers at once; with no
    // recorder built, its start fails on the toggle's thread, which still
    // brings the tray menu up to date.
    TEST(CaptureBodies, LauncherFullScreenRecordingAnswersAtOnceAndRefreshesTheTray)
    {
        ScratchHome place;
        CaptureCalls calls(saving_into(place.home() / "shots"));
        std::atomic<int> refreshed = 0;
        ASSERT_TRUE(calls.effects.fill(settings::effect::refresh_tray_menu, std::function<void()>([&] { ++refreshed; })));
        EXPECT_EQ(calls.harness.call("launcher_video_fullscreen"), "null");
        for (int i = 0; i < 1500 && refreshed.load() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(refreshed.load(), 1);
    }

    // A timed capture with the safe-capture setting starts running captures
    // of the monitors near zero; here no region session can start (the
    // module has no shell), and that failure ends them again.
    TEST(CaptureBodies, TimedCaptureWarmsTheMonitorCapturesOnlyInTheSafeMode)
    {
        for (bool safe : { true, false }) {
            SCOPED_TRACE(safe ? "safe capture" : "ordinary grabs");
            ScratchHome place;
            AppSettings record = saving_into(place.home() / "shots");
            record.timer_seconds = 1;
            record.video_safe_capture = safe;
            CaptureCalls calls(record, &platform::system_clock());
            calls.run_startup_step("cache_safe_capture_flag");
            auto* feedback = calls.states.get<capture::Feedback>();
            auto* grabs = calls.states.get<capture::ScreenGrabs>();
            ASSERT_TRUE(feedback && grabs);
            feedback->timed.run();
            EXPECT_EQ(grabs->monitor_grabs().warm_starts(), safe ? 1 : 0);
            // The list is built on a thread of its own: bounded wait (15 s,
            // for a loaded machine) for it to have started and stopped the one
            // monitor's capture.
            for (int i = 0; i < 1500 && safe && (calls.screen.captures_started < 1 || calls.screen.captures_running() != 0);
                 ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_EQ(calls.screen.captures_started.load(), safe ? 1 : 0);
            EXPECT_EQ(calls.screen.captures_running(), 0);
            EXPECT_FALSE(grabs->monitor_grabs().warm_ready());
        }
    }

}
}
