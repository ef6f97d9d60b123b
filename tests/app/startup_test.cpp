#include "app/startup.h"

#include "app/log_support.h"
#include "app/startup_state.h"
#include "settings/module.h"
#include "settings/settings_support.h"

#include <algorithm>
#include <atomic>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <thread>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;

    // Records every step that would run, inline or as a thread with its delay.
    class RecordingScheduler final : public StepScheduler {
    public:
        explicit RecordingScheduler(std::vector<std::string>& trace)
            : m_trace(trace)
        {
        }
        void start(std::string_view name, StepTiming timing, std::chrono::milliseconds delay,
            std::function<void()>) override
        {
            m_trace.push_back(fmt::format("{} {}{}ms", name, timing == StepTiming::repeating ? "every " : "after ",
                delay.count()));
        }

    private:
        std::vector<std::string>& m_trace;
    };

    // The real rows, each inline one filled with a recording fake of its owner.
    std::vector<std::string> trace_of(StartupState& state)
    {
        std::vector<std::string> trace;
        StepActions actions;
        for (const auto& step : startup_steps()) {
            if (step.timing == StepTiming::inline_) {
                bool ends = step.name == "quit_switch";
                actions.emplace(std::string(step.name),
                    [&trace, name = step.name, ends]() -> std::expected<StepOutcome, std::string> {
                        trace.emplace_back(name);
                        return ends ? StepOutcome::end_start : StepOutcome::go_on;
                    });
            }
        }
        RecordingScheduler scheduler(trace);
        auto outcome = run_startup_steps(startup_steps(), actions, state, scheduler);
        EXPECT_TRUE(outcome);
        return trace;
    }

    // The settings' start record the conditions read.
    struct StartRecord {
        explicit StartRecord(StartupState& state, bool first_run, bool capture_dock)
        {
            auto record = std::make_shared<settings::SettingsAtStart>();
            record->first_run = first_run;
            record->capture_dock = capture_dock;
            states.manage(record);
            state.states = &states;
        }
        commands::StateRegistry states;
    };

    TEST(Startup, NormalStartInOrderWithDelays)
    {
        StartupState state;
        state.args = { "orvane" };
        StartRecord record(state, true, true);
        std::vector<std::string> expected { "load_volume_checks", "install_taskbar_progress_hook",
            "place_main_window_at_startup", "migrate_legacy_app_data", "write_run_marker", "start_foreground_tracker",
            "prune_workspace_cache", "clear_dock_pending", "remember_main_hwnd", "start_double_tap_threads",
            "ov-inapp-poller after 0ms", "ov-uipi-watch every 500ms", "start_display_watchers",
            "repair_autostart_entry", "load_settings", "first_run_autostart", "manage_settings",
            "load_shutter_sound", "cache_safe_capture_flag", "spawn_edge_wake", "ov-edge_wake_fallback after 0ms",
            "start_library_watcher", "open_index", "ov-index_backfill after 4000ms", "register_all_hotkeys",
            "printscreen_takeover_at_start", "ov-hotkey_keeper every 5000ms", "tray", "on_main_window_event",
            "ov-remember_main_placement after 1500ms", "ov-overlay_warm_up after 0ms",
            "ov-dock_precreate after 1800ms", "ov-prewarm_flash_window after 2000ms", "ov-first_show after 800ms",
            "ov-startup_prewarm after 450ms", "ov-vault_startup after 450ms", "ov-recover_recordings after 450ms",
            "ov-sweep_unfinished_saves after 450ms", "ov-broadcast_theme_and_edge_config after 2500ms",
            "ov-dxgi_session_start after 500ms", "clipboard_history", "ov-selfcheck after 0ms" };
        EXPECT_EQ(trace_of(state), expected);
    }

    TEST(Startup, StartKindsAndConditions)
    {
        auto contains = [](const std::vector<std::string>& trace, std::string_view step) {
            return std::ranges::find(trace, step) != trace.end();
        };
        {
            StartupState state; // --quit anywhere ends the start before anything else
            state.args = { "orvane", "--autostart", "--quit" };
            EXPECT_EQ(trace_of(state), (std::vector<std::string> { "load_volume_checks", "quit_switch" }));
        }
        {
            StartupState state; // quiet autostart: hidden twice, never shown
            state.args = { "orvane", "--autostart" };
            state.started_by_autostart = true;
            StartRecord record(state, false, false);
            auto trace = trace_of(state);
            EXPECT_TRUE(contains(trace, "autostart_pre_hide"));
            EXPECT_TRUE(contains(trace, "autostart_quiet_start"));
            EXPECT_FALSE(contains(trace, "ov-first_show after 800ms"));
            EXPECT_FALSE(contains(trace, "ov-show_main_without_focus after 800ms"));
            EXPECT_FALSE(contains(trace, "first_run_autostart"));
        }
        {
            StartupState state; // a first run from a build tree leaves start with the desktop alone
            state.args = { "orvane" };
            state.from_build_tree = true;
            StartRecord record(state, true, false);
            auto trace = trace_of(state);
            EXPECT_FALSE(contains(trace, "first_run_autostart"));
            EXPECT_FALSE(contains(trace, "repair_autostart_entry"));
            EXPECT_TRUE(contains(trace, "load_settings"));
        }
        {
            StartupState state; // elevated, safe mode 0, no dock, clipboard already started
            state.args = { "orvane", "--Quit" };
            state.elevated = true;
            state.safe_mode_level = 0;
            state.clipboard_started = true;
            StartRecord record(state, false, false);
            auto trace = trace_of(state);
            EXPECT_TRUE(contains(trace, "uipi_self_elevated"));
            EXPECT_FALSE(contains(trace, "ov-uipi-watch every 500ms"));
            EXPECT_FALSE(contains(trace, "ov-overlay_warm_up after 0ms"));
            EXPECT_FALSE(contains(trace, "ov-dock_precreate after 1800ms"));
            EXPECT_FALSE(contains(trace, "clipboard_history"));
            EXPECT_TRUE(contains(trace, "ov-first_show after 800ms"));
        }
    }

    TEST(Startup, TrayFailureAbortsTheStart)
    {
        StartupState state;
        StepActions actions;
        std::vector<std::string> ran;
        for (const auto& step : startup_steps()) {
            actions.emplace(std::string(step.name),
                [&ran, name = step.name]() -> std::expected<StepOutcome, std::string> {
                    ran.emplace_back(name);
                    if (name == "tray")
                        return std::unexpected(std::string("no menu"));
                    return StepOutcome::go_on;
                });
        }
        std::vector<std::string> trace;
        RecordingScheduler scheduler(trace);
        auto outcome = run_startup_steps(startup_steps(), actions, state, scheduler);
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error(), "no menu");
        EXPECT_EQ(ran.back(), "tray");
        EXPECT_EQ(std::ranges::find(trace, "ov-first_show after 800ms"), trace.end());
    }

    // The real scheduler's threads belong to the state: once they are
    // stopped, no delayed or repeating step runs again, so nothing touches
    // an application that is going away.
    TEST(Startup, StoppedJobsRunNoMoreSteps)
    {
        StartupState state;
        std::atomic<int> repeats = 0, delayed = 0;
        std::vector<StartupStep> steps {
            { "every_ms", {}, StepTiming::repeating, 1ms },
            { "in_a_minute", {}, StepTiming::thread, 60s },
        };
        StepActions actions;
        actions.emplace("every_ms", [&]() -> std::expected<StepOutcome, std::string> {
            ++repeats;
            return StepOutcome::go_on;
        });
        actions.emplace("in_a_minute", [&]() -> std::expected<StepOutcome, std::string> {
            ++delayed;
            return StepOutcome::go_on;
        });
        auto scheduler = make_thread_scheduler(state.jobs);
        ASSERT_TRUE(run_startup_steps(steps, actions, state, *scheduler));
        while (repeats < 3)
            std::this_thread::sleep_for(1ms);
        state.jobs.stop();
        ASSERT_TRUE(state.jobs.wait_idle(10s));
        int seen = repeats;
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(repeats, seen);
        EXPECT_EQ(delayed, 0);
    }

    // A delayed step that throws ends only its own thread: the panic entry
    // names the row's thread, the start goes on and the later steps run. A
    // delayed step that fails writes its failure line.
    TEST(Startup, DelayedStepFaultsAreContainedAndLogged)
    {
        orvane::testing::ScratchLogs logs;
        StartupState state;
        std::vector<StartupStep> steps {
            { "throws_later", {}, StepTiming::thread, 0ms },
            { "fails_later", {}, StepTiming::thread, 0ms },
            { "ov-after", {}, StepTiming::thread, 0ms },
        };
        std::atomic<bool> after_ran = false;
        std::atomic<std::thread::id> thrower;
        StepActions actions;
        actions.emplace("throws_later", [&]() -> std::expected<StepOutcome, std::string> {
            thrower = std::this_thread::get_id();
            throw std::runtime_error("step blew up");
        });
        actions.emplace("fails_later",
            []() -> std::expected<StepOutcome, std::string> { return std::unexpected(std::string("disk full")); });
        actions.emplace("ov-after", [&]() -> std::expected<StepOutcome, std::string> {
            after_ran = true;
            return StepOutcome::go_on;
        });
        auto scheduler = make_thread_scheduler(state.jobs);
        ASSERT_TRUE(run_startup_steps(steps, actions, state, *scheduler));
        ASSERT_TRUE(state.jobs.wait_idle(10s));

        EXPECT_TRUE(after_ran);
        auto panic = logs.read(base::panic_log_file);
        EXPECT_NE(panic.find("thread=ov-throws_later"), std::string::npos) << panic;
        EXPECT_NE(panic.find("step blew up"), std::string::npos) << panic;
        EXPECT_NE(logs.read(base::geom_log_file).find("[startup] fails_later failed: disk full"), std::string::npos);
        EXPECT_EQ(step_thread_name("ov-selfcheck"), "ov-selfcheck");
    }

}
}
