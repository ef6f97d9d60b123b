#include "app/startup.h"

#include "commands/events.generated.h"

#include "app/app_effects.h"
#include "app/exit.h"
#include "base/logs.h"
#include "base/safe_mode.h"
#include "app/selfcheck.h"
#include "app/startup_commands.h"
#include "app/startup_state.h"
#include "base/threads.h"
#include "commands/layer_commands.h"
#include "commands/state_registry.h"
#include "config/capabilities.h"
#include "platform/relauncher.h"
#include "settings/module.h"
#include "settings/theme_broadcast.h"
#include "windowing/tray.h"

#include <ctime>
#include <fmt/format.h>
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
        void start(std::string_view thread_name, StepTiming timing, std::chrono::milliseconds delay,
            std::function<void()> job) override
        {
            // A throw of the step ends its thread with a panic entry; the
            // start and the other steps go on.
            m_jobs.start(std::string(thread_name), [sleep = m_jobs.sleeper(), timing, delay, job = std::move(job)] {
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

    StartupState* state_of(const App& app)
    {
        return app.states ? app.states->get<StartupState>() : nullptr;
    }

    const settings::SettingsState* settings_of(const StartupState& s)
    {
        return s.states ? s.states->get<settings::SettingsState>() : nullptr;
    }

    const settings::SettingsAtStart* settings_at_start(const StartupState& s)
    {
        return s.states ? s.states->get<settings::SettingsAtStart>() : nullptr;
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
        auto* settings = settings_of(s);
        return !settings || settings->current().autostart_quiet;
    }

    windowing::TraySnapshot tray_snapshot(const StartupState& s)
    {
        windowing::TraySnapshot snapshot = windowing::default_tray_snapshot();
        if (auto* settings = settings_of(s)) {
            auto record = settings->current();
            snapshot.english = settings->ui_language_flag().english();
            snapshot.hotkeys_enabled = record.hotkeys_enabled;
            snapshot.clipboard_history_enabled = record.clipboard_history_enabled;
            snapshot.capture_dock = record.capture_dock;
            snapshot.edge_launcher_enabled = record.edge_launcher_enabled;
            snapshot.video_safe_capture = record.video_safe_capture;
            snapshot.video_capture_enabled = record.video_capture_enabled;
        }
        if (s.app) {
            if (auto* entries = s.app->platform.start_entries.get())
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
                .spawn_relauncher = [&app](const std::filesystem::path& exe,
                                        int pid) { return app.platform.relauncher->spawn(exe, pid); },
                .process_id = [] { return int(::getpid()); },
                .request_exit = [&app] { app.shell.request_exit(0); },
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
        auto tray = app.platform.notification_area->add_icon(std::move(spec), *folder);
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
        };
        self_check(hooks);
    }

    StartupStep row(std::string_view name, StepTiming timing = StepTiming::inline_,
        std::chrono::milliseconds delay = 0ms, std::function<bool(const StartupState&)> condition = {})
    {
        return { name, std::move(condition), timing, delay };
    }

    StartupStep when(std::string_view name, std::function<bool(const StartupState&)> condition)
    {
        return { name, std::move(condition), StepTiming::inline_, 0ms };
    }

}

std::unique_ptr<StepScheduler> make_thread_scheduler(base::TaskGroup& jobs)
{
    return std::make_unique<ThreadScheduler>(jobs);
}

void refresh_tray(StartupState& s)
{
    if (!s.tray) {
        base::stderr_line(fmt::format("[tray] refresh skipped: tray \"{}\" not found\n", windowing::tray_id));
        return;
    }
    if (auto set = s.tray->set_menu(windowing::build_tray_menu(tray_snapshot(s))); !set)
        base::stderr_line(fmt::format("[tray] set_menu failed: {}\n", set.error()));
    if (s.app) {
        if (auto icon = windowing::tray_badge_icon(s.app->context.default_window_icon, k_default_icon_size,
                k_default_icon_size, k_replay_running))
            (void)s.tray->set_icon(*icon);
    }
    auto* settings = settings_of(s);
    bool english = settings && settings->ui_language_flag().english();
    std::uint32_t seconds = settings ? settings->current().video_replay_seconds : 0;
    (void)s.tray->set_tooltip(windowing::tray_tooltip_text(english, k_replay_running, seconds));
}

void refresh_tray_menu(App& app)
{
    // Queued even from the main thread: a toggle's own menu item may be the
    // caller, and its menu must not be replaced under it.
    app.shell.post_to_main([&app] {
        if (auto* state = state_of(app))
            refresh_tray(*state);
    });
}

const std::vector<StartupStep>& startup_steps()
{
    static const std::vector<StartupStep> steps = [] {
        auto autostart = [](const StartupState& s) { return s.started_by_autostart; };
        std::vector<StartupStep> rows;
        rows.push_back(row("load_volume_checks"));
        rows.push_back(when("quit_switch", [](const StartupState& s) { return has_switch(s.args, "--quit"); }));
        rows.push_back(row("install_taskbar_progress_hook"));
        rows.push_back(when("autostart_pre_hide", autostart));
        rows.push_back(row("place_main_window_at_startup"));
        rows.push_back(row("migrate_legacy_app_data"));
        rows.push_back(row("write_run_marker"));
        rows.push_back(row("start_foreground_tracker"));
        rows.push_back(row("prune_workspace_cache"));
        rows.push_back(row("clear_dock_pending"));
        rows.push_back(row("remember_main_hwnd"));
        rows.push_back(row("start_double_tap_threads"));
        rows.push_back(row("ov-inapp-poller", StepTiming::thread));
        rows.push_back(when("uipi_self_elevated", [](const StartupState& s) { return s.elevated; }));
        rows.push_back(row("ov-uipi-watch", StepTiming::thread, 0ms, [](const StartupState& s) { return !s.elevated; }));
        rows.push_back(row("start_display_watchers"));
        rows.push_back(row("repair_autostart_entry"));
        rows.push_back(row("load_settings"));
        rows.push_back(when("first_run_autostart", [](const StartupState& s) {
            auto* at_start = settings_at_start(s);
            return at_start && at_start->first_run;
        }));
        rows.push_back(row("manage_settings"));
        rows.push_back(row("load_shutter_sound"));
        rows.push_back(row("cache_safe_capture_flag"));
        rows.push_back(row("spawn_edge_wake"));
        rows.push_back(row("edge_wake_fallback", StepTiming::thread));
        rows.push_back(row("start_library_watcher"));
        rows.push_back(row("open_index"));
        rows.push_back(row("index_backfill", StepTiming::thread, 4000ms));
        rows.push_back(row("register_all_hotkeys"));
        rows.push_back(row("printscreen_takeover_at_start"));
        rows.push_back(row("hotkey_keeper", StepTiming::repeating, 5000ms));
        rows.push_back(row("tray"));
        rows.push_back(row("on_main_window_event"));
        rows.push_back(row("remember_main_placement", StepTiming::thread, 1500ms));
        rows.push_back(row("overlay_warm_up", StepTiming::thread, 1500ms,
            [](const StartupState& s) { return s.safe_mode_level != 0; }));
        rows.push_back(row("dock_precreate", StepTiming::thread, 1800ms, [](const StartupState& s) {
            auto* at_start = settings_at_start(s);
            return at_start && at_start->capture_dock;
        }));
        rows.push_back(row("prewarm_flash_window", StepTiming::thread, 2000ms));
        rows.push_back(
            row("first_show", StepTiming::thread, 800ms, [](const StartupState& s) { return !s.started_by_autostart; }));
        rows.push_back(when("autostart_quiet_start",
            [](const StartupState& s) { return s.started_by_autostart && autostart_quiet(s); }));
        rows.push_back(row("show_main_without_focus", StepTiming::thread, 800ms,
            [](const StartupState& s) { return s.started_by_autostart && !autostart_quiet(s); }));
        rows.push_back(row("startup_prewarm", StepTiming::thread, 450ms));
        rows.push_back(row("broadcast_theme_and_edge_config", StepTiming::thread, settings::k_broadcast_delay));
        rows.push_back(row("dxgi_session_start", StepTiming::thread, 500ms));
        rows.push_back(when("clipboard_history", [](const StartupState& s) { return !s.clipboard_started.load(); }));
        rows.push_back(row("ov-selfcheck", StepTiming::thread));
        return rows;
    }();
    return steps;
}

std::vector<std::string_view> startup_step_names()
{
    std::vector<std::string_view> names;
    for (const auto& step : startup_steps())
        names.push_back(step.name);
    return names;
}

std::string step_thread_name(std::string_view name)
{
    return name.starts_with("ov-") ? std::string(name) : "ov-" + std::string(name);
}

void fill_app_module(commands::ModuleFill& fill, App& app, AppEffects& effects)
{
    auto made = std::make_shared<StartupState>();
    StartupState& s = *made;
    s.app = &app;
    s.states = app.states;
    s.args = app.args;
    s.started_by_autostart = has_switch(app.args, "--autostart");
    s.elevated = ::geteuid() == 0;
    s.safe_mode_level = base::safe_mode_level(*app.platform.environment);
    s.quit = std::make_unique<QuitHandshake>(QuitHost {
        .has_main_window = [&app] {
            auto& shell = app.shell;
            return shell.call_on_main([&shell] { return shell.has_window("main"); }).value_or(false);
        },
        .emit_quit_request =
            [&app](std::uint64_t generation) -> std::expected<void, std::string> {
            commands::emit_to(app.shell, "main", commands::event::tray_quit_requested, generation);
            return {};
        },
        .restore_main_window = [&app] { restore_main_window(app); },
        .request_exit = [&app] { app.shell.request_exit(0); },
        .start_job = [&jobs = s.jobs](std::function<void()> job) { jobs.start("ov-quit-fallback", std::move(job)); },
        .sleep = s.jobs.sleeper(),
    });
    fill.state(made);

    fill_startup_bodies(fill, app);
    commands::register_log_commands(fill);

    fill.effect(settings::effect::refresh_tray_menu, std::function<void()>([&effects] { effects.refresh_tray_menu(); }));
    fill.effect(settings::effect::bump_library_rev, std::function<void()>([&effects] { effects.bump_library_rev(); }));
    fill.effect(settings::effect::show_notification,
        std::function<void(std::string_view, std::string_view)>(
            [&effects](std::string_view title, std::string_view body) { effects.show_notification(title, body); }));

    auto step = [&fill, &s](std::string_view name, std::function<Outcome(StartupState&)> action) {
        fill.startup_step(name, [&s, action = std::move(action)] { return action(s); });
    };
    step("quit_switch", [](StartupState& s) -> Outcome {
        s.app->shell.request_exit(0);
        return StepOutcome::end_start;
    });
    step("autostart_pre_hide", [](StartupState& s) -> Outcome {
        hide_main_to_tray(s);
        base::geom_log("[autostart] pre-hide at setup entry");
        return go_on;
    });
    step("write_run_marker", [](StartupState& s) -> Outcome {
        s.marker.write(run_marker_path(*s.app->platform.folders), *s.app->platform.clock);
        return go_on;
    });
    step("uipi_self_elevated", [](StartupState&) -> Outcome {
        base::geom_log("[uipi] self is elevated — double-tap reaches every window; hint disabled");
        return go_on;
    });
    step("repair_autostart_entry", [](StartupState& s) -> Outcome {
        if (auto* entries = s.app->platform.start_entries.get()) {
            AutostartRepairHooks hooks {
                .start_job = [&jobs = s.jobs](std::function<void()> job) { jobs.start("ov-autostart-repair", std::move(job)); },
            };
            repair_autostart_entry(*entries, s.app->platform.folders->executable(), hooks);
        }
        return go_on;
    });
    step("first_run_autostart", [](StartupState& s) -> Outcome {
        auto* entries = s.app->platform.start_entries.get();
        auto executable = s.app->platform.folders->executable();
        if (!entries) {
            base::stderr_line("[autostart] first-run default enable failed: no configuration folder\n");
            return go_on;
        }
        if (!executable) {
            base::stderr_line(fmt::format("[autostart] first-run default enable failed: {}\n", executable.error()));
            return go_on;
        }
        if (auto written = entries->write_run_entry(true, *executable); !written)
            base::stderr_line(fmt::format("[autostart] first-run default enable failed: {}\n", written.error()));
        s.jobs.start("ov-autostart-task", [entries, path = *executable] {
            if (auto registered = entries->register_task(path, true); !registered)
                base::geom_log(fmt::format("[autostart] first-run task enable failed: {}", registered.error()));
        });
        return go_on;
    });
    step("tray", create_tray);
    step("first_show", [](StartupState& s) -> Outcome {
        restore_main_window(*s.app);
        return go_on;
    });
    step("autostart_quiet_start", [](StartupState& s) -> Outcome {
        hide_main_to_tray(s);
        base::stderr_line("[startup] autostart: quiet tray start (window hidden)\n");
        base::geom_log("[autostart] quiet tray start (window hidden)");
        return go_on;
    });
    step("show_main_without_focus", [](StartupState& s) -> Outcome {
        App& app = *s.app;
        app.shell.run_on_main([&app] {
            if (app.shell.has_window("main"))
                (void)app.shell.show_window("main");
            base::geom_log("[autostart] non-quiet: window shown (no foreground)");
        });
        return go_on;
    });
    step("clipboard_history", [](StartupState& s) -> Outcome {
        s.clipboard_started = true; // the owner loads the history and starts its monitor here
        return go_on;
    });
    step("ov-selfcheck", [](StartupState& s) -> Outcome {
        run_self_check(s);
        return go_on;
    });

    fill.exit_step("remove_run_marker", [&app] { RunMarker::remove(run_marker_path(*app.platform.folders)); });
}

std::expected<StepOutcome, std::string> run_startup_steps(const std::vector<StartupStep>& steps,
    const StepActions& actions, StartupState& state, StepScheduler& scheduler)
{
    for (const auto& row : steps) {
        if (row.condition && !row.condition(state))
            continue;
        auto found = actions.find(row.name);
        commands::StepAction action = found == actions.end() ? commands::StepAction() : found->second;
        if (row.timing == StepTiming::inline_) {
            if (!action)
                continue;
            auto outcome = action();
            if (!outcome)
                return outcome;
            if (*outcome == StepOutcome::end_start)
                return outcome;
            continue;
        }
        scheduler.start(step_thread_name(row.name), row.timing, row.delay, [action, name = row.name] {
            if (!action)
                return;
            if (auto outcome = action(); !outcome)
                base::geom_log(fmt::format("[startup] {} failed: {}", name, outcome.error()));
        });
    }
    return StepOutcome::go_on;
}

std::expected<void, std::string> startup_setup(App& app)
{
    auto* state = state_of(app);
    if (!state)
        return std::unexpected(std::string("the application's modules were not filled"));
    auto scheduler = make_thread_scheduler(state->jobs);
    auto outcome = run_startup_steps(startup_steps(), state->step_actions, *state, *scheduler);
    if (!outcome)
        return std::unexpected(outcome.error());
    return {};
}

void startup_run_event(App& app, const shell::RunEvent& event)
{
    if (event.kind != shell::RunEventKind::exit)
        return;
    auto* state = state_of(app);
    if (!state)
        return;
    run_exit_sequence(state->exit_actions);
    state->tray.reset();
    state->jobs.stop();
    if (!state->jobs.wait_idle(k_jobs_drain))
        base::stderr_line("[startup] exit: a background job is still running\n");
}

StartupState* startup_state(const App& app)
{
    return state_of(app);
}

void startup_second_instance(App& app, const platform::SecondStart& start)
{
    SecondInstanceHost host {
        .request_exit = [&app] { app.shell.request_exit(0); },
        .restore_main_window = [&app] { restore_main_window(app); },
    };
    handle_second_start(host, start.args);
}

}
