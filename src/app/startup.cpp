#include "app/startup.h"
#include "app/display_watch.h"
#include "base/session_events.h"
#include "base/text_helpers.h"
#include "capture/grab/grab_housekeeping.h"
#include "platform/credential_store.h"
#include "platform/display_changes.h"
#include "settings/face.h"
#include "templates/face.h"
#include "windowing/face.h"

#include "commands/events.generated.h"

#include "app/app_effects.h"
#include "app/autostart.h"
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
#include "input/module.h"
#include "library/face.h"
#include "platform/relauncher.h"
#include "settings/settings_store.h"
#include "shell/window_labels.h"
#include "windowing/module.h"
#include "windowing/tray_host.h"

#include <ctime>
#include <fmt/format.h>
#include <unistd.h>

namespace orvane::app {

using namespace std::chrono_literals;

namespace {

    using Outcome = std::expected<StepOutcome, std::string>;

    constexpr StepOutcome go_on = StepOutcome::go_on;

    // Longer than a blocked main-thread call of a job (1.5 s), so a job
    // caught in one still ends before the application goes.
    constexpr auto k_jobs_drain = 2500ms;

    StartupState* state_of(const App& app)
    {
        return app.states ? app.states->get<StartupState>() : nullptr;
    }

    std::string local_time_text(std::chrono::system_clock::time_point when)
    {
        std::time_t seconds = std::chrono::system_clock::to_time_t(when);
        std::tm local {};
        ::localtime_r(&seconds, &local);
        char text[32] {};
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
        return text;
    }

    // What the hotkeys module holds of its registrations and the double-tap
    // switches of the settings.
    void add_hotkey_inputs(const App& app, SelfCheckInputs& inputs)
    {
        if (auto* hotkeys = app.states ? app.states->get<input::Hotkeys>() : nullptr) {
            inputs.hotkey_conflicts = hotkeys->registry().conflicts();
            inputs.printscreen_backup_lost = hotkeys->registry().printscreen_backup_lost();
        }
        if (auto* settings = app.states ? app.states->get<settings::SettingsState>() : nullptr) {
            auto record = settings->current();
            inputs.double_tap.hint_allowed = record.double_ctrl_action != "off" || record.double_shift_action != "off"
                || record.double_alt_action != "off";
        }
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
                    inputs.process_id = std::uint32_t(::getpid());
                    inputs.previous_run_unclean = s.marker.previous_run_unclean();
                    // A stalled main thread leaves the list empty.
                    inputs.live_labels = app.shell.call_on_main([&shell = app.shell] { return shell.window_labels(); })
                                             .value_or(std::vector<std::string> {});
                    std::vector<std::string_view> documents;
                    for (const auto& document : config::capability_documents())
                        documents.push_back(document.text);
                    inputs.capability_labels = capability_windows(documents);
                    add_hotkey_inputs(app, inputs);
                    return inputs;
                },
            .temporary_folder = folder ? *folder : std::filesystem::path(),
        };
        self_check(hooks);
    }

}

namespace {

    // The display and power watch with the watches feeding it. The watches
    // go first at exit, so no notice reaches a watch that is gone; the poll
    // thread runs in the start-up group, stopped before the states go.
    struct DisplayWatchState {
        // Made at the start-up step, then read by the poll thread alone.
        std::unique_ptr<platform::DisplayProbe> probe;
        std::optional<DisplayWatch> watch;
        std::unique_ptr<platform::DisplayWatch> notices;
        std::unique_ptr<platform::DisplayWatch> power;
        ~DisplayWatchState()
        {
            power.reset();
            notices.reset();
        }
    };

    void fill_display_watch(commands::ModuleFill& fill, StartupState& s, AppEffects& effects)
    {
        auto* states = s.states;
        auto& clock = *s.app->platform.clock;
        fill.state(std::make_shared<base::SessionEvents>());
        auto generation = std::make_shared<base::DisplayGeneration>();
        fill.state(generation);
        auto state = std::make_shared<DisplayWatchState>();
        auto* raw = state.get();
        state->watch.emplace(DisplayWatchSeams {
            .now_ms = [&clock] { return base::now_ms(clock); },
            .sleep = s.jobs.sleeper(),
            .wait = s.jobs.waiter(),
            .nudge = [&jobs = s.jobs] { jobs.nudge(); },
            .spawn = [&jobs = s.jobs](std::function<void()> work) { jobs.start("ov-display-policy", std::move(work)); },
            .signature = [raw] { return raw->probe ? raw->probe->signature() : std::string(); },
            .compositor = [raw] { return raw->probe ? raw->probe->compositor() : std::nullopt; },
            // A layout or compositor the grab session was built for is gone:
            // the next grab builds a new one (the capture module drops it
            // itself on the display and power notices).
            .invalidate_session = [states] {
                if (auto* grabs = states->get<capture::ScreenGrabs>())
                    grabs->display_changed();
            },
            // The edge launcher's re-wake is its registered on-glass step.
            .edge_rewake = [states] { windowing::run_on_glass_step(*states, shell::edge_label); },
            .soft_heal = [states] { windowing::request_soft_heal(*states); },
            .hard_heal = [states] { windowing::request_hard_heal(*states); },
            .canary = [states](std::string_view reason) { windowing::check_canary(*states, reason); },
            .session_locked = [states](std::string_view reason) {
                if (auto* events = states->get<base::SessionEvents>())
                    events->session_locked(reason);
            },
            .notify = [&effects](std::string_view title, std::string_view body) { effects.show_notification(title, body); },
            .secrets_kept = [states] {
                auto* templates = templates::templates_face(*states);
                return templates && templates->has_vault();
            },
            .english = [states]() -> std::optional<bool> {
                auto* language = settings::ui_language(*states);
                return language ? std::optional(language->english()) : std::nullopt;
            },
            .log = [](std::string_view line) { base::geom_log(line); },
            .generation = generation.get(),
        });
        fill.state(state);
        fill.startup_step("start_display_watchers", [state, &s]() -> Outcome {
            auto& watch = *state->watch;
            if (auto probe = platform::make_linux_display_probe(); probe)
                state->probe = std::move(*probe);
            else
                base::geom_log(fmt::format("[display-watch] {}", probe.error()));
            if (auto notices = platform::watch_display_changes([&watch] { watch.display_changed(); }); notices)
                state->notices = std::move(*notices);
            else
                base::geom_log(fmt::format("[display-watch] notices: {}", notices.error()));
            if (auto power = platform::watch_power_changes([&watch](platform::PowerEvent e) { watch.power_changed(e); });
                power)
                state->power = std::move(*power);
            else
                watch.power_watch_failed(power.error());
            if (state->probe)
                s.jobs.start("ov-display-watch", [&watch] { watch.poll_loop(); });
            return go_on;
        });
    }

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
    if (auto executable = app.platform.folders->executable(); executable && runs_from_build_tree(*executable)) {
        s.from_build_tree = true;
        base::stderr_line("[autostart] started from a build tree: start with the desktop stays as the user set it\n");
    }
    s.safe_mode_level = base::safe_mode_level(*app.platform.environment);
    s.quit = std::make_unique<QuitHandshake>(QuitHost {
        .has_main_window = [&app] {
            auto& shell = app.shell;
            return shell.call_on_main([&shell] { return shell.has_window(shell::main_window_label); }).value_or(false);
        },
        .emit_quit_request =
            [&app](std::uint64_t generation) -> std::expected<void, std::string> {
            commands::emit_to(app.shell, shell::main_window_label, commands::event::tray_quit_requested, generation);
            return {};
        },
        .restore_main_window = [&app] { if (auto* main = windowing::main_window_of(app.states)) main->restore(); },
        .request_exit = [&app] { app.shell.request_exit(0); },
        .start_job = [&jobs = s.jobs](std::function<void()> job) { jobs.start("ov-quit-fallback", std::move(job)); },
        .sleep = s.jobs.sleeper(),
    });
    fill.state(made);

    fill_startup_bodies(fill, app);
    commands::register_log_commands(fill);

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
        if (auto* main = windowing::main_window_of(s.states)) main->hide_quietly();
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
    step("first_show", [](StartupState& s) -> Outcome {
        if (auto* main = windowing::main_window_of(s.states)) main->restore_at_start();
        return go_on;
    });
    step("autostart_quiet_start", [](StartupState& s) -> Outcome {
        if (auto* main = windowing::main_window_of(s.states)) main->hide_quietly();
        base::stderr_line("[startup] autostart: quiet tray start (window hidden)\n");
        base::geom_log("[autostart] quiet tray start (window hidden)");
        return go_on;
    });
    step("show_main_without_focus", [](StartupState& s) -> Outcome {
        if (auto* main = windowing::main_window_of(s.states)) main->show_without_focus();
        return go_on;
    });
    fill_display_watch(fill, s, effects);
    step("ov-selfcheck", [](StartupState& s) -> Outcome {
        run_self_check(s);
        return go_on;
    });

    fill.exit_step("remove_run_marker", [&app] { RunMarker::remove(run_marker_path(*app.platform.folders)); });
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
    // No step and no queued command waits on a keyring that does not answer.
    platform::release_keyring_waits();
    auto* state = state_of(app);
    if (!state)
        return;
    // First, so that the files being read stop while the steps run.
    library::stop_library_work(*app.states);
    run_exit_sequence(state->exit_actions);
    if (auto* tray = app.states->get<windowing::TrayHost>())
        tray->remove();
    state->jobs.stop();
    if (!state->jobs.wait_idle(k_jobs_drain))
        base::stderr_line("[startup] exit: a background job is still running\n");
}

StartupState* startup_state(const App& app)
{
    return state_of(app);
}

windowing::TrayMenuActions tray_menu_actions(App& app)
{
    return {
        .quit = [&app] {
            if (auto* state = state_of(app))
                state->quit->tray_quit();
        },
        .restart = [&app] {
            restart_via_relauncher({
                .executable = [&app] { return app.platform.folders->executable(); },
                .spawn_relauncher = [&app](const std::filesystem::path& exe,
                                        int pid) { return app.platform.relauncher->spawn(exe, pid); },
                .process_id = [] { return int(::getpid()); },
                .request_exit = [&app] { app.shell.request_exit(0); },
            });
        },
    };
}

void startup_second_instance(App& app, const platform::SecondStart& start)
{
    SecondInstanceHost host {
        .request_exit = [&app] { app.shell.request_exit(0); },
        // Asked for by name, the window comes even over a recording's area.
        .restore_main_window = [&app] { if (auto* main = windowing::main_window_of(app.states)) main->bring_forward(); },
    };
    handle_second_start(host, start.args);
}

}
