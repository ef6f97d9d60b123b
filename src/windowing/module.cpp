#include "windowing/module.h"
#include "windowing/hard_heal.h"

#include "base/logs.h"
#include "commands/events.generated.h"
#include "commands/owner_7.generated.h"
#include "image/face.h"
#include "settings/face.h"
#include "platform/pointer_presses.h"
#include "windowing/click_ring.h"
#include "recorder/face.h"
#include "windowing/dock_commands.h"
#include "windowing/edge_config.h"
#include "windowing/edge_launcher.h"
#include "windowing/notice_banners.h"
#include "windowing/taskbar_progress.h"
#include "windowing/window_helpers.h"

#include <thread>

namespace orvane::windowing {

namespace {

    using namespace std::chrono_literals;

    // Longer than a job's blocked main-thread call (1.5 s).
    constexpr auto k_jobs_drain = 2500ms;
    template<class T> using Result = commands::Result<T>;

    struct Services {
        std::shared_ptr<MainWindow> main;
        std::shared_ptr<StartupNotice> notice;
        std::shared_ptr<NoticeBanners> banners;
        shell::Shell* shell = nullptr;
        platform::WindowManager* window_manager = nullptr;
        const platform::StartEntries* start_entries = nullptr;
        const platform::Folders* folders = nullptr;
        const settings::SettingsEffects* effects = nullptr;
        commands::EventSink* events = nullptr;
        base::TaskGroup* jobs = nullptr;

        void emit(std::string_view event, std::string payload) const
        {
            if (events)
                events->emit(event, std::move(payload));
            else if (shell)
                shell->emit(event, std::move(payload));
        }
    };

    void fill_bodies(commands::ModuleFill& fill, std::shared_ptr<const Services> s)
    {
        ORVANE_BODY(fill, open_main_window) = [s](commands::OpenMainWindowArgs&&) -> Result<void> {
            s->main->restore();
            return {};
        };
        ORVANE_BODY(fill, open_settings) = [s](commands::OpenSettingsArgs&&) -> Result<void> {
            s->main->restore();
            s->emit(commands::event::navigate_tab.name, "\"settings\"");
            return {};
        };
        ORVANE_BODY(fill, open_templates_editor) = [s](commands::OpenTemplatesEditorArgs&&) -> Result<void> {
            s->main->restore();
            s->emit(commands::event::navigate_tab.name, "\"clipboard\"");
            // The main page keeps the ask until the clipboard view, loaded on
            // its first use, has mounted.
            s->emit(commands::event::clipboard_subtab.name, "\"templates\"");
            return {};
        };
        ORVANE_BODY(fill, take_startup_notice) = [s]() -> Result<std::optional<std::string>> { return s->notice->take(); };
        ORVANE_BODY(fill, notice_banners) = [s]() -> Result<std::vector<commands::NoticeBanner>> {
            std::vector<commands::NoticeBanner> list;
            for (auto& banner : s->banners->waiting())
                list.push_back({ banner.id, std::move(banner.title), std::move(banner.body) });
            return list;
        };
        ORVANE_BODY(fill, dismiss_notice_banner) = [s](commands::DismissNoticeBannerArgs&& args) -> Result<void> {
            s->banners->dismiss(args.id);
            return {};
        };
        ORVANE_BODY(fill, hide_main_to_tray) = [s](commands::HideMainToTrayArgs&&) -> Result<void> {
            s->main->hide_to_tray();
            return {};
        };
        ORVANE_BODY(fill, minimize_main) = [s](commands::MinimizeMainArgs&&) -> Result<void> {
            s->main->minimize();
            return {};
        };
        ORVANE_BODY(fill, set_titlebar_appearance) = [s](commands::SetTitlebarAppearanceArgs&& args) -> Result<void> {
            // The colour has no use here: the window manager draws frames in
            // its theme's variant, not in a page's colour.
            if (!s->shell || !s->window_manager)
                return {};
            s->shell->run_on_main([s, label = args.window.label, variant = titlebar_theme(args.mode)] {
                if (auto native = s->shell->native_window(label))
                    s->window_manager->set_theme_variant(*native, variant);
            });
            return {};
        };
        ORVANE_BODY(fill, set_save_dir) = [s](commands::SetSaveDirArgs&& args) -> Result<void> {
            if (auto set = set_save_dir(args.state, args.path); !set)
                return set;
            if (s->effects) {
                s->effects->call(settings::effect::start_library_watcher);
                s->emit(commands::event::settings_changed_live.name, "null");
                s->effects->call(settings::effect::bump_library_rev);
            }
            return {};
        };
        ORVANE_BODY(fill, set_autostart) = [s](commands::SetAutostartArgs&& args) -> Result<void> {
            if (!s->start_entries || !s->folders)
                return std::unexpected(std::string("no configuration folder for the start entries"));
            return set_autostart(*s->start_entries, s->folders->executable(), args.enabled,
                [](std::string_view line) { base::geom_log(line); });
        };
    }

    // The pins and the dock, their commands, start-up steps and the dock's
    // settings effect. Returns the dock, null without a codec.
    std::shared_ptr<Dock> fill_dock(commands::ModuleFill& fill, const ModuleInputs& inputs,
        std::shared_ptr<const Services> s, std::shared_ptr<MainWindow> main, std::shared_ptr<const ClickRing> clicks)
    {
        if (!inputs.codec)
            return nullptr;
        auto pins = std::make_shared<PinWindows>(std::make_shared<PinRegistry>(),
            PinWindowsInputs { .shell = s->shell,
                .screens = inputs.screens,
                .jobs = s->jobs,
                .log = {},
                .windows = inputs.window_stack,
                .clicks = std::move(clicks),
                .run_watcher = {} });
        fill.state(pins);
        fill_pin_bodies(fill, { pins, inputs.clipboard, s->shell });
        auto* states = inputs.tray.states;
        auto dock = std::make_shared<Dock>(DockInputs {
            .shell = s->shell,
            .manager = inputs.window_manager,
            .shape = inputs.window_shape,
            .codec = inputs.codec,
            .folders = inputs.tray.folders,
            .windows = inputs.window_stack,
            .clipboard = inputs.clipboard,
            .settings = [states] { return states ? settings::settings_or_defaults(*states) : settings::AppSettings {}; },
            .english = [states] { return states && settings::ui_english(*states); },
            .emit = [s](std::string_view event, std::string payload) { s->emit(event, std::move(payload)); },
            .show_main = [main] { main->restore(); },
            .grant_edit =
                [states](const std::string& path, std::function<void()> on_held) {
                    return states ? image::grant_editor_open(*states, path, std::move(on_held)) : std::string();
                },
            .jobs = s->jobs,
            .pins = pins,
            .log = {},
            .notify =
                [s](std::string_view title, std::string_view body) {
                    if (s->effects)
                        s->effects->call(settings::effect::show_notification, title, body);
                },
        });
        fill.state(dock);
        fill_dock_bodies(fill, dock);
        // A pass rebuilds the dock only while it is hidden and empty; its
        // window is made again as at start-up.
        if (auto* rebuilds = states ? states->get<HelperRebuilds>() : nullptr) {
            std::weak_ptr<Dock> weak = dock;
            rebuilds->register_rebuild({
                .label = std::string(shell::dock_label),
                .in_use = [weak] {
                    auto held = weak.lock();
                    return held && held->in_use();
                },
                .held = [weak]() -> std::optional<std::string> {
                    auto held = weak.lock();
                    if (held && held->has_items())
                        return std::string("has pending shots");
                    return std::nullopt;
                },
                .rebuild = [weak, sleep = s->jobs->sleeper()]() -> std::expected<void, std::string> {
                    auto held = weak.lock();
                    if (!held)
                        return std::unexpected(std::string("the dock is gone"));
                    return held->window().build_and_warm(sleep);
                },
            });
        }
        fill.startup_step("clear_dock_pending", [dock, jobs = s->jobs]() -> std::expected<commands::StepOutcome, std::string> {
            dock->recover_pending();
            // The settings are loaded by then: the taken-back cards go to
            // the dock, or into the library when the dock is off.
            jobs->start_unnamed([dock, sleep = jobs->sleeper()] {
                if (sleep(2500ms))
                    dock->settle_recovered();
            });
            return commands::StepOutcome::go_on;
        });
        fill.startup_step("dock_precreate", [dock, sleep = s->jobs->sleeper()]() -> std::expected<commands::StepOutcome, std::string> {
            if (auto built = dock->window().build_and_warm(sleep); !built)
                return std::unexpected(built.error());
            return commands::StepOutcome::go_on;
        });
        fill.effect(settings::effect::apply_capture_dock,
            std::function<void(bool)>([dock](bool on) { dock->apply_capture_dock(on); }));
        if (auto* shell = s->shell) {
            std::weak_ptr<Dock> weak_dock = dock;
            std::weak_ptr<PinWindows> weak_pins = pins;
            shell->add_window_event_handler([weak_dock, weak_pins](std::string_view label, shell::WindowEventKind kind) {
                if (auto held = weak_dock.lock())
                    held->on_window_event(label, kind);
                if (auto held = weak_pins.lock())
                    held->on_window_event(label, kind);
                return shell::WindowEventResponse::none;
            });
        }
        return dock;
    }

    // The edge launcher, its commands, its two start-up steps and the wake
    // a save runs.
    void fill_edge(commands::ModuleFill& fill, const ModuleInputs& inputs, std::shared_ptr<const Services> s,
        std::shared_ptr<Dock> dock, std::shared_ptr<ClickRing> clicks)
    {
        auto* states = inputs.tray.states;
        auto seams = inputs.launcher;
        if (!seams.hide_dock_for_session && dock)
            seams.hide_dock_for_session = [dock] { return dock->hide_for_session(); };
        auto launcher = std::make_shared<EdgeLauncher>(EdgeLauncherInputs {
            .shell = s->shell,
            .manager = inputs.window_manager,
            .shape = inputs.window_shape,
            .windows = inputs.window_stack,
            .screens = inputs.screens,
            .desktop = inputs.main.desktop,
            .settings = [states] { return states ? settings::settings_or_defaults(*states) : settings::AppSettings {}; },
            .emit = [s](std::string_view event, std::string payload) { s->emit(event, std::move(payload)); },
            .seams = seams,
            .watch_pointer = s->shell ? WatchPointer(platform::watch_pointer) : WatchPointer(),
            .clicks = std::move(clicks),
            .jobs = s->jobs,
            .log = {},
            .error_line = {},
        });
        fill.state(launcher);
        // The heals read and rebuild it while it is on; an open fan is in use.
        if (auto* rebuilds = states ? states->get<HelperRebuilds>() : nullptr) {
            std::weak_ptr<EdgeLauncher> weak = launcher;
            rebuilds->register_rebuild({
                .label = std::string(shell::edge_label),
                .enabled = [states] { return settings::settings_or_defaults(*states).edge_launcher_enabled; },
                .in_use = [weak] {
                    auto held = weak.lock();
                    return held && held->expanded();
                },
                .prepare = [weak] {
                    if (auto held = weak.lock())
                        held->forget_mount();
                },
                .rebuild = [weak]() -> std::expected<void, std::string> {
                    auto held = weak.lock();
                    if (!held)
                        return std::unexpected(std::string("the launcher is gone"));
                    return held->heal_rebuild();
                },
            });
        }
        ORVANE_BODY(fill, edge_config) = [launcher](commands::EdgeConfigArgs&&) -> Result<std::string> {
            return launcher->config_text();
        };
        ORVANE_BODY(fill, edge_mark_ready) = [launcher](commands::EdgeMarkReadyArgs&&) -> Result<void> {
            launcher->mark_ready();
            return {};
        };
        ORVANE_BODY(fill, edge_set_expanded) = [launcher](commands::EdgeSetExpandedArgs&& args) -> Result<std::string> {
            return launcher->set_expanded(args.expanded);
        };
        ORVANE_BODY(fill, edge_set_tip_rect) = [launcher](commands::EdgeSetTipRectArgs&& args) -> Result<void> {
            launcher->set_tip_rect(args.rect);
            return {};
        };
        // A save that fails changes nothing and says why; the page reads the
        // configuration again after every press and so shows what holds.
        ORVANE_BODY(fill, edge_toggle) = [s, states](commands::EdgeToggleArgs&& args) -> Result<bool> {
            if (!states)
                return std::unexpected(std::string("settings not managed yet"));
            settings::AppSettings probe;
            if (!apply_edge_toggle(probe, args.key))
                return false;
            std::optional<bool> answer;
            bool dock_now = false;
            auto committed = settings::update_settings(*states, [&](settings::AppSettings& next) {
                answer = apply_edge_toggle(next, args.key);
                dock_now = next.capture_dock;
            });
            if (!committed)
                return std::unexpected(committed.error());
            if (s->effects) {
                if (args.key == "toggle_dock")
                    s->effects->call(settings::effect::apply_capture_dock, dock_now);
                else if (args.key == "toggle_sync")
                    s->effects->call(settings::effect::apply_sync_switch);
            }
            s->emit(commands::event::settings_changed_live.name, "null");
            return answer.value_or(false);
        };
        ORVANE_BODY(fill, launcher_video_toggle) = [seams, jobs = s->jobs](commands::LauncherVideoToggleArgs&&) -> Result<void> {
            if (seams.replay_running && seams.replay_running()) {
                base::geom_log("[launcher] record pressed during replay -> ignored");
                return {};
            }
            if (seams.recording_active && seams.recording_active()) {
                jobs->start_unnamed([stop = seams.stop_recording] {
                    if (!stop)
                        return;
                    if (auto stopped = stop(); !stopped)
                        base::stderr_line("[launcher] video stop: " + stopped.error() + "\n");
                });
                return {};
            }
            if (!seams.start_video_region)
                return std::unexpected(std::string("not available yet: region capture"));
            return seams.start_video_region();
        };
        fill.startup_step("spawn_edge_wake", [launcher]() -> std::expected<commands::StepOutcome, std::string> {
            launcher->spawn_wake();
            return commands::StepOutcome::go_on;
        });
        fill.startup_step("edge_wake_fallback", [launcher]() -> std::expected<commands::StepOutcome, std::string> {
            launcher->spawn_mount_fallback();
            return commands::StepOutcome::go_on;
        });
        fill.effect(settings::effect::spawn_edge_wake, std::function<void()>([launcher] { launcher->spawn_wake(); }));
    }

    // The long operations' progress; its hook is installed at start-up, when
    // the main window can exist.
    void fill_taskbar(commands::ModuleFill& fill, const ModuleInputs& inputs)
    {
        const auto* states = inputs.tray.states;
        auto progress = std::make_shared<TaskbarProgress>(
            [states] { return states && recorder::recorder_session_running(*states); });
        fill.state(progress);
        fill.startup_step("install_taskbar_progress_hook",
            [progress, shell = inputs.tray.shell, entry = inputs.taskbar_entry]() -> std::expected<commands::StepOutcome, std::string> {
                if (!entry)
                    return commands::StepOutcome::go_on;
                install_taskbar_progress_hook(*progress, [shell] {
                    // The shell answers window questions on its own thread only.
                    return shell && shell->call_on_main([shell] { return shell->has_window(main_window_label); }).value_or(false);
                }, *entry);
                return commands::StepOutcome::go_on;
            });
    }

}

MainWindow* main_window_of(const commands::StateRegistry* states)
{
    return states ? states->get<MainWindow>() : nullptr;
}

void fill_module(commands::ModuleFill& fill, ModuleInputs inputs)
{
    if (!inputs.main.shell)
        inputs.main.shell = inputs.tray.shell;
    if (!inputs.main.window_manager)
        inputs.main.window_manager = inputs.window_manager;
    if (!inputs.main.show_through && inputs.tray.states)
        inputs.main.show_through = [states = inputs.tray.states](std::string_view label, const std::function<void()>& show) {
            return recorder::exclude_window_from_capture(*states, label, show);
        };
    if (!inputs.main.show_over_recording && inputs.tray.states)
        inputs.main.show_over_recording = [states = inputs.tray.states](std::string_view label,
                                              const std::function<void()>& show) {
            recorder::show_window_over_capture(*states, label, show);
        };
    auto main = std::make_shared<MainWindow>(inputs.main);
    auto notice = std::make_shared<StartupNotice>();
    auto banners = std::make_shared<NoticeBanners>([shell = inputs.tray.shell] {
        if (shell)
            shell->emit_to(main_window_label, commands::event::notice_banners.name, "null");
    });
    // The dock's spills and watchers run in this group and use the dock,
    // which the registry lets go after the group: the group waits for its
    // last job before it goes.
    auto jobs = std::shared_ptr<base::TaskGroup>(new base::TaskGroup, [](base::TaskGroup* group) {
        group->stop();
        if (!group->wait_idle(k_jobs_drain))
            base::stderr_line("[windowing] exit: a background job is still running\n");
        delete group;
    });
    fill.state(main);
    fill.state(notice);
    fill.state(banners);
    fill.state(jobs);
    // Where each helper window's owner registers how it is rebuilt.
    fill.state(std::make_shared<HelperRebuilds>());

    auto services = std::make_shared<Services>(Services {
        .main = main,
        .notice = notice,
        .banners = banners,
        .shell = inputs.tray.shell,
        .window_manager = inputs.window_manager,
        .start_entries = inputs.tray.start_entries,
        .folders = inputs.tray.folders,
        .effects = inputs.effects,
        .events = inputs.events,
        .jobs = jobs.get(),
    });
    fill_bodies(fill, services);
    // The launcher's pointer watch records every press; the pins read them.
    auto clicks = std::make_shared<ClickRing>();
    auto dock = fill_dock(fill, inputs, services, main, clicks);
    if (services->shell)
        fill_edge(fill, inputs, services, dock, clicks);
    fill_taskbar(fill, inputs);

    // The tray's own owners: the main window and the start entries.
    auto& owners = inputs.tray.owners;
    if (!owners.hide_dock && dock)
        owners.hide_dock = [dock] { dock->hide(); };
    if (!owners.restore_main)
        owners.restore_main = [main] { main->restore(); };
    if (!owners.open_settings)
        owners.open_settings = [services] {
            services->main->restore();
            services->emit(commands::event::navigate_tab.name, "\"settings\"");
        };
    if (!owners.set_autostart && services->start_entries && services->folders)
        owners.set_autostart = [services](bool enabled) {
            return set_autostart(*services->start_entries, services->folders->executable(), enabled,
                [](std::string_view line) { base::geom_log(line); });
        };
    if (!owners.autostart_on && services->start_entries)
        owners.autostart_on = [services] { return autostart_on(*services->start_entries); };
    if (inputs.effects) {
        auto* effects = inputs.effects;
        if (!owners.apply_hotkeys)
            owners.apply_hotkeys = [effects] { effects->call(settings::effect::register_all_hotkeys); };
        if (!owners.edge_wake)
            owners.edge_wake = [effects] { effects->call(settings::effect::spawn_edge_wake); };
        if (!owners.apply_dock)
            owners.apply_dock = [effects](bool on) { effects->call(settings::effect::apply_capture_dock, on); };
        if (!owners.set_safe_capture)
            owners.set_safe_capture = [effects](bool on) { effects->call(settings::effect::set_safe_capture, on); };
        if (!inputs.tray.notify)
            inputs.tray.notify = [effects](std::string_view title, std::string_view body) {
                effects->call(settings::effect::show_notification, title, body);
            };
    }

    auto tray = std::make_shared<TrayHost>(std::move(inputs.tray));
    fill.state(tray);
    fill.startup_step("tray", [tray]() -> std::expected<commands::StepOutcome, std::string> {
        if (auto made = tray->create(); !made)
            return std::unexpected(made.error());
        return commands::StepOutcome::go_on;
    });
    fill.startup_step("place_main_window_at_startup", [main]() -> std::expected<commands::StepOutcome, std::string> {
        if (auto* shell = main->shell())
            (void)shell->call_on_main([main] {
                main->place_at_startup();
                return true;
            });
        main->spawn_startup_record();
        return commands::StepOutcome::go_on;
    });
    fill.effect(settings::effect::refresh_tray_menu, std::function<void()>([tray] { tray->refresh_later(); }));

    if (auto* shell = inputs.tray.shell) {
        // Window events of the windows this module owns.
        std::weak_ptr<MainWindow> weak = main;
        shell->add_window_event_handler([weak](std::string_view label, shell::WindowEventKind kind) {
            if (label == main_window_label)
                if (auto window = weak.lock())
                    return window->on_event(kind);
            return shell::WindowEventResponse::none;
        });
    }
}

commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers)
{
    return { "windowing", module_owner,
        [peers = std::move(peers)](commands::ModuleFill& fill, commands::ModuleContext& c) {
            auto& platform = c.platform;
            auto* states = &c.states;
            auto* folders = platform.folders.get();
            ModuleInputs inputs { .tray = {
                                      .area = platform.notification_area.get(),
                                      .folders = folders,
                                      .start_entries = platform.start_entries.get(),
                                      .shell = &c.shell,
                                      .states = states,
                                      .default_window_icon = c.default_window_icon,
                                      .notify = {},
                                  },
                .main = {
                    .shell = &c.shell,
                    .window_manager = platform.window_manager.get(),
                    .desktop = platform.desktop_windows.get(),
                    .screens = platform.screen_grab.get(),
                    .geom_path = [folders]() -> std::optional<std::filesystem::path> {
                        auto roaming = folders->roaming_data();
                        if (!roaming)
                            return std::nullopt;
                        return *roaming / main_geom_file_name;
                    },
                    .close_to_tray = [states] {
                        auto* settings = states->get<settings::SettingsState>();
                        return !settings || settings->current().close_to_tray;
                    },
                    .tray_shown = [area = platform.notification_area.get()] {
                        return !area || area->place() != platform::TrayPlace::none;
                    },
                    .say_no_tray = [states, &events = c.events] {
                        auto* language = settings::ui_language(*states);
                        auto notice = no_tray_notice(language && language->english());
                        base::stderr_line(fmt::format("[main] {}: {}", notice.title, notice.body));
                        events.show_notification(notice.title, notice.body);
                    },
                    .log = {},
                },
                .effects = &c.effects,
                .events = &c.events,
                .window_manager = platform.window_manager.get(),
                .window_shape = platform.window_shape.get(),
                .codec = platform.image_codec.get(),
                .clipboard = platform.clipboard_writer.get(),
                .window_stack = platform.window_stack.get(),
                .screens = platform.screen_grab.get(),
                .taskbar_entry = platform.taskbar_entry.get() };
            if (peers)
                peers(inputs);
            fill_module(fill, std::move(inputs));
        } };
}

}
