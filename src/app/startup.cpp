#include "app/startup.h"

#include "app/app_effects.h"
#include "app/exit.h"
#include "base/logs.h"
#include "base/safe_mode.h"
#include "app/selfcheck.h"
#include "app/startup_state.h"
#include "base/threads.h"
#include "commands/state_registry.h"
#include "config/capabilities.h"
#include "platform/relauncher.h"
#include "settings/legacy_move.h"
#include "settings/theme_broadcast.h"
#include "windowing/tray.h"

#include <ctime>
#include <fmt/format.h>
#include <iostream>
#include <map>
#include <mutex>
#include <unistd.h>

namespace orvane::app {

using namespace std::chrono_literals;

namespace {

    using Outcome = std::expected<StepOutcome, std::string>;

    constexpr StepOutcome go_on = StepOutcome::go_on;

    class ThreadScheduler final : public StepScheduler {
    public:
        explicit ThreadScheduler(base::TaskGroup& jobs)
            : m_jobs(jobs)
        {
        }
        void start(std::string_view, StepTiming timing, std::chrono::milliseconds delay,
            std::function<void()> job) override
        {
            // Unnamed threads of the sequence: a failure to create one is
            // fatal at start (std::system_error escapes).
            m_jobs.start_unnamed([sleep = m_jobs.sleeper(), timing, delay, job = std::move(job)] {
                do {
                    if (!sleep(delay))
                        return;
                    job();
                } while (timing == StepTiming::repeating);
            });
        }

    private:
        base::TaskGroup& m_jobs;
    };

    // Longer than a blocked main-thread call of a job (1.5 s), so a job
    // caught in one still ends before the application goes.
    constexpr auto k_jobs_drain = 2500ms;

    void stderr_line(std::string_view line)
    {
        std::cerr << line;
        std::cerr.flush();
    }

    // The process's startup states by application. The shell's hooks get
    // only the application, so the state is found through it.
    std::mutex g_states_mutex;
    std::map<const App*, std::shared_ptr<StartupState>> g_states;

    std::shared_ptr<StartupState> state_of(const App& app)
    {
        std::lock_guard lock(g_states_mutex);
        auto found = g_states.find(&app);
        return found == g_states.end() ? nullptr : found->second;
    }

    bool has_main(StartupState& s) { return s.app && s.app->shell.has_window("main"); }

    void hide_main_to_tray(StartupState& s)
    {
        if (has_main(s))
            (void)s.app->shell.hide_window("main");
    }

    // Show, un-minimise and bring to the front; any thread.
    void restore_main_window(App& app)
    {
        app.shell.run_on_main([&app] {
            if (!app.shell.has_window("main"))
                return;
            (void)app.shell.show_window("main");
            (void)app.shell.focus_window("main");
        });
    }

    bool autostart_quiet(const StartupState& s)
    {
        // No record counts as quiet, like an unreadable one.
        return !s.settings || s.settings->current().autostart_quiet;
    }

    std::optional<AutostartEntries> autostart_entries(const App& app)
    {
        auto entries = AutostartEntries::from_environment(*app.platform.environment);
        if (!entries)
            return std::nullopt;
        return *entries;
    }

    windowing::TraySnapshot tray_snapshot(const StartupState& s)
    {
        windowing::TraySnapshot snapshot = windowing::default_tray_snapshot();
        if (s.settings) {
            auto record = s.settings->current();
            snapshot.english = s.settings->ui_language_flag().english();
            snapshot.hotkeys_enabled = record.hotkeys_enabled;
            snapshot.clipboard_history_enabled = record.clipboard_history_enabled;
            snapshot.capture_dock = record.capture_dock;
            snapshot.edge_launcher_enabled = record.edge_launcher_enabled;
            snapshot.video_safe_capture = record.video_safe_capture;
            snapshot.video_capture_enabled = record.video_capture_enabled;
        }
        if (s.app) {
            if (auto entries = autostart_entries(*s.app))
                snapshot.autostart_on = entries->read_run_entry().has_value() || entries->task_exists();
        }
        return snapshot;
    }

    void on_tray_menu(StartupState& s, std::string_view id)
    {
        App& app = *s.app;
        if (id == "quit")
            return s.quit->tray_quit();
        if (id == "restart") {
            RestartHost host {
                .executable = [&app] { return app.platform.folders->executable(); },
                .spawn_relauncher = [](const std::filesystem::path& exe,
                                        int pid) { return platform::spawn_relauncher(exe, pid); },
                .process_id = [] { return int(::getpid()); },
                .request_exit = [&app] { app.shell.request_exit(0); },
                .stderr_line = stderr_line,
                .geom_log = [](std::string_view line) { base::geom_log(line); },
            };
            return restart_via_relauncher(host);
        }
        if (id == "show")
            return restore_main_window(app);
        // The other items' owners are not built yet.
    }

    Outcome create_tray(StartupState& s)
    {
        if (!s.app)
            return go_on;
        App& app = *s.app;
        auto icon = windowing::tray_badge_icon(app.context.default_window_icon, k_default_icon_size,
            k_default_icon_size, false);
        if (!icon)
            return std::unexpected(std::string("the application has no default window icon"));
        auto folder = app.platform.folders->temporary();
        if (!folder)
            return std::unexpected(fmt::format("tray icon folder: {}", folder.error()));
        platform::TraySpec spec {
            .id = std::string(windowing::tray_id),
            .tooltip = std::string(windowing::tray_tooltip),
            .icon = std::move(*icon),
            .menu = windowing::build_tray_menu(tray_snapshot(s)),
            .handlers = {
                .on_menu = [&s](std::string_view id) { on_tray_menu(s, id); },
                // The left-click action of the default setting ("show").
                .on_left_click = [&app] { restore_main_window(app); },
            },
        };
        auto tray = platform::make_linux_tray(std::move(spec), *folder);
        if (!tray)
            return std::unexpected(tray.error());
        s.tray = std::move(*tray);
        return go_on;
    }

    // No recording or replay exists yet: their owners report false.
    constexpr bool k_replay_running = false;

    std::string local_time_text(std::chrono::system_clock::time_point when)
    {
        std::time_t seconds = std::chrono::system_clock::to_time_t(when);
        std::tm local {};
        ::localtime_r(&seconds, &local);
        char text[32] {};
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return text;
    }

    void run_self_check(StartupState& s)
    {
        App& app = *s.app;
        auto folder = app.platform.folders->temporary();
        SelfCheckHooks hooks {
            .sleep = s.jobs.sleeper(),
            .inputs =
                [&app, &s] {
                    SelfCheckInputs inputs;
                    inputs.local_time = local_time_text(app.platform.clock->wall_now());
                    inputs.previous_run_unclean = s.marker.previous_run_unclean();
                    // A stalled main thread leaves the list empty.
                    inputs.live_labels = app.shell.call_on_main([&shell = app.shell] { return shell.window_labels(); })
                                             .value_or(std::vector<std::string> {});
                    std::vector<std::string_view> documents;
                    for (const auto& document : config::capability_documents())
                        documents.push_back(document.text);
                    inputs.capability_labels = capability_windows(documents);
                    return inputs;
                },
            .temporary_folder = folder ? *folder : std::filesystem::path(),
            .geom_log = [](std::string_view line) { base::geom_log(line); },
        };
        self_check(hooks);
    }

    // A step whose owner is not built yet.
    StartupStep unbuilt(std::string_view name, StepTiming timing = StepTiming::inline_,
        std::chrono::milliseconds delay = 0ms, std::function<bool(const StartupState&)> condition = {})
    {
        return { name, std::move(condition), timing, delay, {} };
    }

    StartupStep step(std::string_view name, std::function<Outcome(StartupState&)> action)
    {
        return { name, {}, StepTiming::inline_, 0ms, std::move(action) };
    }

    StartupStep later(std::string_view name, std::chrono::milliseconds delay,
        std::function<Outcome(StartupState&)> action, std::function<bool(const StartupState&)> condition = {})
    {
        return { name, std::move(condition), StepTiming::thread, delay, std::move(action) };
    }

}

std::unique_ptr<StepScheduler> make_thread_scheduler(base::TaskGroup& jobs)
{
    return std::make_unique<ThreadScheduler>(jobs);
}

void refresh_tray(StartupState& s)
{
    if (!s.tray) {
        s.stderr_line(fmt::format("[tray] refresh skipped: tray \"{}\" not found\n", windowing::tray_id));
        return;
    }
    if (auto set = s.tray->set_menu(windowing::build_tray_menu(tray_snapshot(s))); !set)
        s.stderr_line(fmt::format("[tray] set_menu failed: {}\n", set.error()));
    if (s.app) {
        if (auto icon = windowing::tray_badge_icon(s.app->context.default_window_icon, k_default_icon_size,
                k_default_icon_size, k_replay_running))
            (void)s.tray->set_icon(*icon);
    }
    bool english = s.settings && s.settings->ui_language_flag().english();
    std::uint32_t seconds = s.settings ? s.settings->current().video_replay_seconds : 0;
    (void)s.tray->set_tooltip(windowing::tray_tooltip_text(english, k_replay_running, seconds));
}

void refresh_tray_menu(App& app)
{
    // Queued even from the main thread: a toggle's own menu item may be the
    // caller, and its menu must not be replaced under it.
    app.shell.post_to_main([&app] {
        if (auto state = state_of(app))
            refresh_tray(*state);
    });
}

std::vector<StartupStep> startup_steps()
{
    auto autostart = [](const StartupState& s) { return s.started_by_autostart; };
    std::vector<StartupStep> steps;
    steps.push_back(unbuilt("load_volume_checks"));
    steps.push_back({ "quit_switch", [](const StartupState& s) { return has_switch(s.args, "--quit"); },
        StepTiming::inline_, 0ms, [](StartupState& s) -> Outcome {
            if (s.app)
                s.app->shell.request_exit(0);
            return StepOutcome::end_start;
        } });
    steps.push_back(unbuilt("install_taskbar_progress_hook"));
    steps.push_back({ "autostart_pre_hide", autostart, StepTiming::inline_, 0ms, [](StartupState& s) -> Outcome {
                         hide_main_to_tray(s);
                         base::geom_log("[autostart] pre-hide at setup entry");
                         return go_on;
                     } });
    steps.push_back(unbuilt("place_main_window_at_startup"));
    steps.push_back(step("migrate_legacy_app_data", [](StartupState& s) -> Outcome {
        if (s.app)
            settings::migrate_legacy_app_data(*s.app->platform.folders, std::cerr);
        return go_on;
    }));
    steps.push_back(step("write_run_marker", [](StartupState& s) -> Outcome {
        if (s.app)
            s.marker.write(run_marker_path(*s.app->platform.folders), *s.app->platform.clock);
        return go_on;
    }));
    steps.push_back(unbuilt("start_foreground_tracker"));
    steps.push_back(unbuilt("prune_workspace_cache"));
    steps.push_back(unbuilt("clear_dock_pending"));
    steps.push_back(unbuilt("remember_main_hwnd"));
    steps.push_back(unbuilt("start_double_tap_threads"));
    steps.push_back(unbuilt("ov-inapp-poller", StepTiming::thread));
    steps.push_back({ "uipi_self_elevated", [](const StartupState& s) { return s.elevated; }, StepTiming::inline_,
        0ms, [](StartupState&) -> Outcome {
            base::geom_log("[uipi] self is elevated — double-tap reaches every window; hint disabled");
            return go_on;
        } });
    steps.push_back(
        unbuilt("ov-uipi-watch", StepTiming::thread, 0ms, [](const StartupState& s) { return !s.elevated; }));
    steps.push_back(unbuilt("start_display_watchers"));
    steps.push_back(step("repair_autostart_entry", [](StartupState& s) -> Outcome {
        if (!s.app)
            return go_on;
        if (auto entries = autostart_entries(*s.app)) {
            AutostartRepairHooks hooks {
                .start_job = [&jobs = s.jobs](std::function<void()> job) { jobs.start_unnamed(std::move(job)); },
                .stderr_line = s.stderr_line,
                .geom_log = [](std::string_view line) { base::geom_log(line); },
            };
            repair_autostart_entry(*entries, s.app->platform.folders->executable(), hooks);
        }
        return go_on;
    }));
    steps.push_back(step("load_settings", [](StartupState& s) -> Outcome {
        if (!s.app)
            return go_on;
        // Decides the first run and writes the first save folder.
        auto loaded = settings::load_settings_at_start(*s.app->platform.folders, *s.app->platform.clock, std::cerr);
        s.first_run = loaded.first_run;
        s.loaded = std::move(loaded.record);
        return go_on;
    }));
    steps.push_back({ "first_run_autostart", [](const StartupState& s) { return s.first_run; }, StepTiming::inline_,
        0ms, [](StartupState& s) -> Outcome {
            if (!s.app)
                return go_on;
            auto entries = autostart_entries(*s.app);
            auto executable = s.app->platform.folders->executable();
            if (!entries) {
                s.stderr_line("[autostart] first-run default enable failed: no configuration folder\n");
                return go_on;
            }
            if (!executable) {
                s.stderr_line(fmt::format("[autostart] first-run default enable failed: {}\n", executable.error()));
                return go_on;
            }
            if (auto written = entries->write_run_entry(true, *executable); !written)
                s.stderr_line(fmt::format("[autostart] first-run default enable failed: {}\n", written.error()));
            s.jobs.start_unnamed([entries = *entries, path = *executable] {
                if (auto registered = entries.register_task(path, true); !registered)
                    base::geom_log(fmt::format("[autostart] first-run task enable failed: {}", registered.error()));
            });
            return go_on;
        } });
    steps.push_back(step("manage_settings", [](StartupState& s) -> Outcome {
        if (!s.app)
            return go_on;
        auto record = s.loaded ? std::move(*s.loaded) : settings::AppSettings {};
        s.capture_dock = record.capture_dock;
        s.settings = std::make_shared<settings::SettingsState>(*s.app->platform.folders, std::move(record));
        if (s.app->states)
            s.app->states->manage(s.settings);
        return go_on;
    }));
    steps.push_back(unbuilt("load_shutter_sound"));
    steps.push_back(unbuilt("cache_safe_capture_flag"));
    steps.push_back(unbuilt("spawn_edge_wake"));
    steps.push_back(unbuilt("edge_wake_fallback", StepTiming::thread));
    steps.push_back(unbuilt("start_library_watcher"));
    steps.push_back(unbuilt("open_index"));
    steps.push_back(unbuilt("index_backfill", StepTiming::thread, 4000ms));
    steps.push_back(unbuilt("register_all_hotkeys"));
    steps.push_back(unbuilt("printscreen_takeover_at_start"));
    steps.push_back(unbuilt("hotkey_keeper", StepTiming::repeating, 5000ms));
    steps.push_back(step("tray", create_tray));
    steps.push_back(unbuilt("on_main_window_event"));
    steps.push_back(unbuilt("remember_main_placement", StepTiming::thread, 1500ms));
    steps.push_back(unbuilt(
        "overlay_warm_up", StepTiming::thread, 1500ms, [](const StartupState& s) { return s.safe_mode_level != 0; }));
    steps.push_back(
        unbuilt("dock_precreate", StepTiming::thread, 1800ms, [](const StartupState& s) { return s.capture_dock; }));
    steps.push_back(unbuilt("prewarm_flash_window", StepTiming::thread, 2000ms));
    steps.push_back(later(
        "first_show", 800ms,
        [](StartupState& s) -> Outcome {
            if (s.app)
                restore_main_window(*s.app);
            return go_on;
        },
        [](const StartupState& s) { return !s.started_by_autostart; }));
    steps.push_back({ "autostart_quiet_start",
        [](const StartupState& s) { return s.started_by_autostart && autostart_quiet(s); }, StepTiming::inline_, 0ms,
        [](StartupState& s) -> Outcome {
            hide_main_to_tray(s);
            s.stderr_line("[startup] autostart: quiet tray start (window hidden)\n");
            base::geom_log("[autostart] quiet tray start (window hidden)");
            return go_on;
        } });
    steps.push_back(later(
        "show_main_without_focus", 800ms,
        [](StartupState& s) -> Outcome {
            if (s.app) {
                App& app = *s.app;
                app.shell.run_on_main([&app] {
                    if (app.shell.has_window("main"))
                        (void)app.shell.show_window("main");
                    base::geom_log("[autostart] non-quiet: window shown (no foreground)");
                });
            }
            return go_on;
        },
        [](const StartupState& s) { return s.started_by_autostart && !autostart_quiet(s); }));
    steps.push_back(unbuilt("startup_prewarm", StepTiming::thread, 450ms));
    steps.push_back(later("broadcast_theme_and_edge_config", settings::k_broadcast_delay, [](StartupState& s) -> Outcome {
        auto* effects = s.app && s.app->states ? s.app->states->get<AppEffects>() : nullptr;
        if (effects && s.settings)
            settings::broadcast_theme_and_edge_config(*s.settings, *effects, *effects);
        return go_on;
    }));
    steps.push_back(unbuilt("dxgi_session_start", StepTiming::thread, 500ms));
    steps.push_back({ "clipboard_history", [](const StartupState& s) { return !s.clipboard_started.load(); },
        StepTiming::inline_, 0ms, [](StartupState& s) -> Outcome {
            s.clipboard_started = true; // the owner loads the history and starts its monitor here
            return go_on;
        } });
    steps.push_back({ "ov-selfcheck", {}, StepTiming::thread, 0ms, [](StartupState& s) -> Outcome {
                         if (s.app)
                             run_self_check(s);
                         return go_on;
                     } });
    return steps;
}

std::expected<StepOutcome, std::string> run_startup_steps(
    const std::vector<StartupStep>& steps, StartupState& state, StepScheduler& scheduler)
{
    for (const auto& row : steps) {
        if (row.condition && !row.condition(state))
            continue;
        if (row.timing == StepTiming::inline_) {
            if (!row.action)
                continue;
            auto outcome = row.action(state);
            if (!outcome)
                return outcome;
            if (*outcome == StepOutcome::end_start)
                return outcome;
            continue;
        }
        auto action = row.action;
        scheduler.start(row.name, row.timing, row.delay, [action, &state] {
            if (action)
                (void)action(state);
        });
    }
    return StepOutcome::go_on;
}

std::expected<void, std::string> startup_setup(App& app)
{
    auto state = std::make_shared<StartupState>();
    state->app = &app;
    state->args = app.args;
    state->started_by_autostart = has_switch(app.args, "--autostart");
    state->elevated = ::geteuid() == 0;
    state->safe_mode_level = base::safe_mode_level(*app.platform.environment);
    state->stderr_line = stderr_line;
    state->quit = std::make_unique<QuitHandshake>(QuitHost {
        .has_main_window = [&app] {
            auto& shell = app.shell;
            return shell.call_on_main([&shell] { return shell.has_window("main"); }).value_or(false);
        },
        .emit_quit_request =
            [&app](std::uint64_t generation) -> std::expected<void, std::string> {
            app.shell.emit_to("main", tray_quit_event, std::to_string(generation));
            return {};
        },
        .restore_main_window = [&app] { restore_main_window(app); },
        .request_exit = [&app] { app.shell.request_exit(0); },
        .start_job = [&jobs = state->jobs](std::function<void()> job) { jobs.start_unnamed(std::move(job)); },
        .sleep = state->jobs.sleeper(),
        .geom_log = [](std::string_view line) { base::geom_log(line); },
    });
    {
        std::lock_guard lock(g_states_mutex);
        g_states[&app] = state;
    }
    auto scheduler = make_thread_scheduler(state->jobs);
    auto outcome = run_startup_steps(startup_steps(), *state, *scheduler);
    if (!outcome)
        return std::unexpected(outcome.error());
    return {};
}

void startup_run_event(App& app, const shell::RunEvent& event)
{
    if (event.kind != shell::RunEventKind::exit)
        return;
    auto state = state_of(app);
    if (!state)
        return;
    ExitOwners owners;
    owners.seam_stick_active = &state->seam_stick_active;
    owners.remove_run_marker = [&app] { RunMarker::remove(run_marker_path(*app.platform.folders)); };
    run_exit_sequence(owners);
    state->tray.reset();
    state->jobs.stop();
    if (!state->jobs.wait_idle(k_jobs_drain))
        state->stderr_line("[startup] exit: a background job is still running\n");
}

std::shared_ptr<StartupState> startup_state(const App& app)
{
    return state_of(app);
}

void startup_second_instance(App& app, const platform::SecondStart& start)
{
    SecondInstanceHost host {
        .request_exit = [&app] { app.shell.request_exit(0); },
        .restore_main_window = [&app] { restore_main_window(app); },
        .geom_log = [](std::string_view line) { base::geom_log(line); },
    };
    handle_second_start(host, start.args);
}

}
