#include "app/modules.h"

#include "app/exit.h"
#include "app/hotkey_actions.h"
#include "settings/settings_store.h"
#include "app/startup.h"
#include "app/startup_state.h"
#include "base/logs.h"
#include "base/safe_mode.h"
#include "commands/worker_pool.h"
#include "capture/face.h"
#include "capture/module.h"
#include "clipboard/face.h"
#include "clipboard/module.h"
#include "docgen/module.h"
#include "input/clip_popup_window.h"
#include "hud/face.h"
#include "hud/module.h"
#include "hud/recording_audio.h"
#include "settings/face.h"
#include "platform/marker_window.h"
#include "image/module.h"
#include "input/desktop/module.h"
#include "input/module.h"
#include "library/foreground.h"
#include "library/module.h"
#include "recorder/face.h"
#include "recorder/module.h"
#include "recorder/start_gates.h"
#include "platform/power_request.h"
#include "ocr/module.h"
#include "platform/clipboard_text_writer.h"
#include "platform/credential_store.h"
#include "platform/http_client.h"
#include "platform/text_recognizer.h"
#include "settings/module.h"
#include "templates/face.h"
#include "templates/module.h"
#include "platform/user_presence.h"
#include "players/module.h"
#include "scroll/module.h"
#include "video/module.h"
#include "sync/module.h"
#include "windowing/main_window.h"
#include "windowing/module.h"

namespace orvane::app {

namespace {

    // The after-show step's calls on this desktop: the corner radius from
    // the settings, the panel's outline on the window's shape, the focus
    // through the shell and the window manager, the drift watch on the
    // window manager's rectangle. No keyboard navigation is wired here.
    class DesktopClipPopupSteps final : public input::ClipPopupShowHost {
    public:
        DesktopClipPopupSteps(commands::StateRegistry* states, shell::Shell& shell, platform::WindowManager& manager,
            platform::WindowShape& shape, clipboard::ClipPopupState& state)
            : m_states(states)
            , m_shell(shell)
            , m_manager(manager)
            , m_shape(shape)
            , m_state(state)
        {
        }
        double corner_radius() override
        {
            auto* settings = m_states->get<settings::SettingsState>();
            double radius = settings ? settings->current().clip_popup_corner_radius : 10;
            return std::min(radius, 24.0);
        }
        void apply_round_region() override
        {
            clipboard::apply_clip_popup_round_region(m_state, input::clip_popup_window_area(m_shell, m_shape));
        }
        void clip_nav(bool deferred) override
        {
            if (auto* clipboard = clipboard::clipboard_face(*m_states))
                clipboard->clip_nav(deferred);
        }
        void force_foreground(std::string_view) override
        {
            (void)m_shell.focus_window(input::clip_popup_label);
            if (auto id = m_shell.native_window(input::clip_popup_label))
                m_manager.activate(*id);
        }
        void start_drift_watch(std::uint64_t generation, const platform::ScreenRect& intended) override
        {
            input::start_clip_popup_drift_watch(m_shell, m_manager, m_state, generation, intended);
        }

    private:
        commands::StateRegistry* m_states;
        shell::Shell& m_shell;
        platform::WindowManager& m_manager;
        platform::WindowShape& m_shape;
        clipboard::ClipPopupState& m_state;
    };

    // The desktop's secret store, asked on workers only; a command worker
    // that asks it leaves the pool first, so a keyring that keeps the call
    // holds none of the workers the other commands wait for.
    std::unique_ptr<platform::CredentialStore> credential_store(App& app)
    {
        return platform::guard_credential_store(platform::make_linux_credential_store(),
            [&shell = app.shell] { return shell.is_main_thread(); }, commands::WorkerPool::leave_for_wait);
    }

    // The clip popup's after-show step on this desktop: placed above the
    // others, its panel rounded, then focused.
    std::function<void(const clipboard::PopupPlacement&)> clip_popup_shower(App& app)
    {
        return [&app](const clipboard::PopupPlacement& p) {
            auto& shell = app.shell;
            auto* manager = app.platform.window_manager.get();
            auto* shape = app.platform.window_shape.get();
            if (!manager || !shape || !p.state) {
                (void)shell.show_window(input::clip_popup_label);
                return;
            }
            input::ClipPopupPlacement placement { .scale = p.scale, .width = p.width, .height = p.height, .x = p.x,
                .y = p.y, .panel_width = p.panel_width, .no_activate = p.no_activate, .placed_left = p.placed_left,
                .claim = {} };
            DesktopClipPopupSteps host(app.states, shell, *manager, *shape, *p.state);
            input::ClipPopupSteps steps {
                .state = p.state,
                .host = &host,
                .log = [](std::string_view line) { base::geom_log(line); },
            };
            input::clip_popup_after_show(std::move(placement), *input::make_clip_popup_window(shell, *manager), steps);
        };
    }

}

const std::vector<ModuleRow>& module_rows()
{
    static const std::vector<ModuleRow> rows = {
        { "commands", 5,
            [](commands::ModuleFill& fill, ModuleContext& c) { commands::fill_module(fill, c.layer); } },
        { "app", 1,
            [](commands::ModuleFill& fill, ModuleContext& c) { fill_app_module(fill, c.app, c.events); } },
        { "settings", settings::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                settings::fill_module(fill,
                    { .folders = *c.app.platform.folders,
                        .clock = *c.app.platform.clock,
                        .states = *c.app.states,
                        .effects = c.effects,
                        .events = c.events,
                        .credentials = credential_store(c.app) });
            } },
        { "windowing", windowing::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                auto* states = c.app.states;
                auto* folders = platform.folders.get();
                windowing::fill_module(fill,
                    { .tray = {
                          .area = platform.notification_area.get(),
                          .folders = folders,
                          .start_entries = platform.start_entries.get(),
                          .shell = &c.app.shell,
                          .states = states,
                          .default_window_icon = c.app.context.default_window_icon,
                          .actions = tray_menu_actions(c.app),
                          .owners = tray_owners(c.app),
                          .notify = {},
                      },
                        .main = {
                            .shell = &c.app.shell,
                            .window_manager = platform.window_manager.get(),
                            .desktop = platform.desktop_windows.get(),
                            .screens = platform.screen_grab.get(),
                            .geom_path = [folders]() -> std::optional<std::filesystem::path> {
                                auto roaming = folders->roaming_data();
                                if (!roaming)
                                    return std::nullopt;
                                return *roaming / windowing::main_geom_file_name;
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
                                auto notice = windowing::no_tray_notice(language && language->english());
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
                        .taskbar_entry = platform.taskbar_entry.get(),
                        .launcher = launcher_seams(*states) });
            } },
        { "capture", capture::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                // A platform without a screen (a test's) leaves the capture steps unfilled.
                auto* startup = startup_state(c.app);
                if (!c.app.platform.screen_grab || !startup)
                    return;
                capture::fill_module(fill,
                    { .screen = *c.app.platform.screen_grab,
                        .clock = *c.app.platform.clock,
                        .states = *c.app.states,
                        // Stopped and waited for on the exit event, before the states go.
                        .jobs = startup->jobs,
                        .windows = c.app.platform.window_stack.get(),
                        .accessibility = c.app.platform.accessibility.get(),
                        .pointer = c.app.platform.pointer_confine.get(),
                        .folders = c.app.platform.folders.get(),
                        .effects = &c.effects,
                        .desktop = c.app.platform.desktop_windows.get(),
                        .shell = &c.app.shell,
                        .codec = c.app.platform.image_codec.get(),
                        .freeze_window = c.app.platform.freeze_window.get(),
                        .input_idle = c.app.platform.input_idle.get(),
                        .sound = c.app.platform.sound_output.get(),
                        .work_area = c.app.platform.work_area.get(),
                        .notifications = c.app.platform.notifications.get(),
                        .media_sessions = c.app.platform.media_sessions.get(),
                        .window_manager = c.app.platform.window_manager.get(),
                        .watch_display = [](std::function<void()> changed) {
                            return platform::watch_display_changes(std::move(changed));
                        },
                        .watch_power = [](std::function<void(platform::PowerEvent)> changed) {
                            return platform::watch_power_changes(std::move(changed));
                        },
                        .window_shape = c.app.platform.window_shape.get() });
            } },
        { "players", players::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                players::fill_module(fill,
                    { .states = *c.app.states,
                        .http = platform::make_linux_http_client(),
                        .credentials = credential_store(c.app),
                        .environment = c.app.platform.environment.get(),
                        .folders = c.app.platform.folders.get() });
            } },
        { "input", input::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                input::fill_module(fill,
                    { .shortcuts = platform.global_shortcuts.get(),
                        .clock = *platform.clock,
                        .shell = &c.app.shell,
                        .states = *c.app.states,
                        .safe_mode_level = base::safe_mode_level(*platform.environment),
                        .actions = hotkey_actions(*c.app.states),
                        // The region session's record exists once both modules
                        // are filled, so it is looked up at each use.
                        .view = { .standby_active =
                                      [&states = *c.app.states] { return recorder::standby_active(states); },
                            .countdown_active =
                                      [&states = *c.app.states] {
                                          auto const* counting = capture::countdown_count(states);
                                          return counting && counting->load() > 0;
                                      },
                            .region_session_recent =
                                [&states = *c.app.states] { return capture::region_session_is_recent(states); },
                            // The popup and Esc keep out of a signer's prompt.
                            .hello_prompt_recent =
                                [&states = *c.app.states] {
                                    auto* templates = templates::templates_face(states);
                                    return templates && templates->hello_prompt_recent();
                                } },
                        .cancel_region_capture =
                            [&states = *c.app.states](std::string_view reason) {
                                capture::cancel_region_session(states, reason);
                            },
                        .cancel_standby = [&states = *c.app.states] { recorder::cancel_standby(states); },
                        .foreground_app = [&states = *c.app.states] {
                            auto* tracker = states.get<library::ForegroundTracker>();
                            auto info = tracker ? tracker->foreground_process_info() : std::nullopt;
                            return info ? info->exe_file : std::string();
                        },
                        // The in-app hint toast joins the notification when the hint queue exists.
                        .show_hint = [&events = c.events](const input::HintTexts& hint) {
                            events.show_notification(hint.title, hint.body);
                        },
                        .store_startup_notice = [&states = *c.app.states](std::string text) {
                            if (auto* notice = states.get<windowing::StartupNotice>())
                                notice->set(std::move(text));
                        } });
            } },
        { "desktop", input::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                input::fill_desktop_tools(fill,
                    { .folders = *platform.folders,
                        .states = *c.app.states,
                        .shell = &c.app.shell,
                        .file_manager = platform.file_manager.get(),
                        .pointer = platform.pointer_warp.get(),
                        .dialogs = platform.own_dialogs.get(),
                        .barriers = platform.pointer_barriers.get(),
                        .clock = *platform.clock,
                        .screen = platform.screen_grab.get(),
                        .open_pick_window = platform.screen_grab ? &platform::open_linux_pick_window : nullptr });
            } },
        { "image", image::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                image::fill_module(fill,
                    { .codec = *c.app.platform.image_codec,
                        .folders = *c.app.platform.folders,
                        .clock = *c.app.platform.clock,
                        .states = *c.app.states,
                        .effects = c.effects,
                        .events = c.events });
            } },
        { "library", library::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                library::fill_module(fill,
                    { .folders = *platform.folders,
                        .codec = *platform.image_codec,
                        .video = platform.video_frames.get(),
                        .recycle_bin = *platform.recycle_bin,
                        .clipboard = *platform.clipboard_writer,
                        .states = *c.app.states,
                        .effects = c.effects,
                        .events = c.events });
            } },
        { "clipboard", clipboard::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                clipboard::fill_module(fill,
                    { .folders = *platform.folders,
                        .clock = *platform.clock,
                        .environment = *platform.environment,
                        .codec = *platform.image_codec,
                        .writer = *platform.clipboard_writer,
                        .watch = platform.clipboard_watch.get(),
                        .shell = &c.app.shell,
                        .states = *c.app.states,
                        .events = c.events,
                        .effects = &c.effects,
                        .desktop = platform.desktop_windows.get(),
                        .window_manager = platform.window_manager.get(),
                        .key_sender = platform::make_linux_key_sender(),
                        .show_popup = clip_popup_shower(c.app),
                        .apply_popup_outline = [&app = c.app](const clipboard::ClipPopupState& state) {
                            if (auto* shape = app.platform.window_shape.get())
                                clipboard::apply_clip_popup_round_region(state, input::clip_popup_window_area(app.shell, *shape));
                        },
                        .shortcuts = platform.global_shortcuts.get(),
                        .safe_mode_level = base::safe_mode_level(*platform.environment) });
            } },
        { "recorder", recorder::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                recorder::fill_module(fill,
                    { .screen = c.app.platform.screen_grab.get(),
                        .folders = *c.app.platform.folders,
                        .states = *c.app.states,
                        .events = c.events,
                        .desktop = c.app.platform.desktop_windows.get(),
                        .window_manager = c.app.platform.window_manager.get(),
                        .shell = &c.app.shell,
                        // The recording's sound as the settings choose it at its
                        // start; with both sources a recording keeps the
                        // microphone apart and lays it out when it is saved.
                        .make_audio_feed = [states = c.app.states](bool mic_apart) {
                            return hud::make_recording_audio_feed(*states, settings::settings_or_defaults(*states),
                                mic_apart ? hud::MicLayout::separate : hud::MicLayout::mixed);
                        },
                        .power = platform::make_linux_power_request("Orvane is recording a video"),
                        .notifications = c.app.platform.notifications.get(),
                        .file_manager = c.app.platform.file_manager.get(),
                        // The cursor and the overlays, drawn over frames that
                        // come without them; a platform without a screen records nothing.
                        .make_overlay = !c.app.platform.screen_grab
                            ? std::function<std::unique_ptr<recorder::FrameOverlay>(const recorder::OverlayConfig&, std::int32_t, std::int32_t)>()
                            : hud::make_recording_overlay });
            } },
        { "hud", hud::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                hud::fill_module(fill,
                    { .capture = c.app.platform.audio_capture.get(),
                        .clock = *c.app.platform.clock,
                        .states = *c.app.states,
                        // A platform without a screen (a test's) has no frame.
                        .frame_window = !c.app.platform.screen_grab
                            ? hud::RecordingFrame::MakeWindow()
                            : [](auto on_pointer) {
                                  auto window = platform::make_x11_marker_window(std::move(on_pointer));
                                  return window ? std::move(*window) : nullptr;
                              },
                        .dot_window = !c.app.platform.screen_grab ? hud::ReplayDot::MakeWindow() : [] {
                            auto window = platform::make_x11_marker_window({});
                            return window ? std::move(*window) : nullptr;
                        },
                        // The registry's recorder, with what waits before a
                        // recording: a standby, a countdown.
                        .recorder = [states = c.app.states] {
                            auto snapshot = hud::recorder_snapshot(*states);
                            if (auto* starts = states->get<recorder::RecordingStarts>()) {
                                snapshot.standby = starts->standby_active();
                                snapshot.countdown = starts->countdown_active();
                                if (auto left = starts->countdown_left())
                                    snapshot.countdown_deadline = std::chrono::steady_clock::now() + *left;
                            }
                            return snapshot;
                        },
                        .shell = &c.app.shell,
                        .manager = c.app.platform.window_manager.get(),
                        .screen = c.app.platform.screen_grab.get(),
                        .pointer = c.app.platform.pointer_warp.get(),
                        .folders = c.app.platform.folders.get(),
                        .events = &c.events,
                        .notifications = c.app.platform.notifications.get(),
                        .tray_shown = [area = c.app.platform.notification_area.get()] {
                            return !area || area->place() != platform::TrayPlace::none;
                        },
                        .effects = &c.effects });
            } },
        { "scroll", scroll::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                auto* startup = startup_state(c.app);
                if (!startup)
                    return;
                scroll::fill_module(fill,
                    { .states = *c.app.states,
                        .clock = *platform.clock,
                        // Stopped and waited for on the exit event: a capture
                        // then ends as if stopped.
                        .jobs = startup->jobs,
                        .shell = &c.app.shell,
                        .folders = platform.folders.get(),
                        .screen = platform.screen_grab.get(),
                        .platform = { .input = platform.scroll_input.get(),
                            .pointer = platform.pointer_warp.get(),
                            .windows = platform.window_stack.get(),
                            .desktop = platform.desktop_windows.get(),
                            .manager = platform.window_manager.get(),
                            .accessibility = platform.accessibility.get() } });
            } },
        { "video", video::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                video::fill_module(fill,
                    { .folders = *c.app.platform.folders,
                        .states = *c.app.states,
                        .effects = c.effects,
                        .events = c.events,
                        .opener = c.app.platform.opener.get(),
                        .shell = &c.app.shell,
                        .window_manager = c.app.platform.window_manager.get(),
                        .screens = c.app.platform.screen_grab.get() });
            } },
        { "templates", templates::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                auto* states = c.app.states;
                auto clipboard = [states] { return clipboard::clipboard_face(*states); };
                std::shared_ptr<platform::InputIdle> idle;
                if (platform.screen_grab)
                    if (auto made = platform::make_x11_input_idle(); made)
                        idle = std::move(*made);
                templates::fill_module(fill,
                    { .folders = *platform.folders,
                        .clock = *platform.clock,
                        .states = *states,
                        .events = c.events,
                        .credentials = credential_store(c.app),
                        .presence = platform::make_linux_user_presence(),
                        .idle = std::move(idle),
                        .clear_secret_clipboard = [clipboard] {
                            auto* face = clipboard();
                            return face && face->clear_secret();
                        },
                        .set_clipboard_text = [clipboard](const std::string& text, bool secret) -> std::expected<void, std::string> {
                            auto* face = clipboard();
                            if (!face)
                                return std::unexpected(std::string("no clipboard"));
                            return face->set_template_text(text, secret);
                        },
                        .remember_template_paste = [clipboard](const std::string& text) {
                            if (auto* face = clipboard())
                                face->remember_template_paste(text);
                        },
                        .schedule_clear = [clipboard](const std::string& text, std::uint32_t seconds) {
                            if (auto* face = clipboard())
                                face->schedule_secret_clear(text, seconds);
                        },
                        .prompt_hook = [&shell = c.app.shell](bool up) {
                            shell.emit_to(clipboard::popup_label, "vault-hello-prompt", up ? "true" : "false");
                        },
                        .effects = &c.effects });
            } },
        { "ocr", ocr::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                // A platform built without them (tests) leaves the commands unfilled.
                if (!platform.image_codec)
                    return;
                ocr::fill_module(fill,
                    { .recognizer = platform::make_linux_text_recognizer(),
                        .capture_readers = platform::make_linux_recognition_workers(),
                        .http = platform::make_linux_http_client(),
                        .credentials = credential_store(c.app),
                        .clipboard = platform::make_linux_clipboard_text_writer(),
                        .shell = &c.app.shell,
                        .states = *c.app.states });
            } },
        { "sync", sync::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                auto* states = c.app.states;
                sync::fill_module(fill,
                    { .folders = *platform.folders,
                        .clock = *platform.clock,
                        .states = *states,
                        .events = c.events,
                        .effects = c.effects,
                        .http = platform::make_linux_http_client(),
                        .credentials = platform::guard_credential_store(
                            platform::make_linux_credential_store(), nullptr, commands::WorkerPool::leave_for_wait),
                        .open_url = [opener = platform.opener.get()](std::string_view url) -> std::expected<void, std::string> {
                            if (!opener)
                                return std::unexpected(std::string("no opener"));
                            return opener->open_url(url);
                        },
                        .restore_main_window = [states] {
                            if (auto* main = states->get<windowing::MainWindow>())
                                main->restore();
                        },
                        .wake_clipboard = [states] {
                            if (auto* clipboard = clipboard::clipboard_face(*states))
                                clipboard->wake_sync_pass();
                        },
                        .shell = &c.app.shell,
                        .find_engine = {} });
            } },
        { "docgen", docgen::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                // A test's switch: prints go to this PDF file without their dialog.
                std::optional<std::string> print_file;
                if (platform.environment)
                    print_file = platform.environment->get("ORVANE_PRINT_TO_PDF");
                docgen::fill_module(fill,
                    { .folders = *platform.folders,
                        .states = *c.app.states,
                        .opener = platform.opener.get(),
                        .shell = &c.app.shell,
                        .clock = platform.clock.get(),
                        .print_to_pdf = [print_file] { return print_file; },
                        .save_target_admitted = [&handed = c.app.shell.handed_paths()](
                                                    std::string_view token, const std::filesystem::path& path) {
                            return handed.admits_save_target(token, path);
                        } });
            } },
    };
    return rows;
}

std::expected<void, std::string> fill_modules(
    const std::vector<ModuleRow>& rows, commands::ModuleFill& fill, ModuleContext& context)
{
    for (const auto& row : rows) {
        fill.begin(row.name, row.owner);
        row.fill(fill, context);
    }
    return fill.result();
}

commands::ModuleFill::Tables module_tables(App& app, settings::SettingsEffects& effects)
{
    return {
        .startup_steps = startup_step_names(),
        .exit_steps = exit_steps(),
        .effects = &effects,
        .states = app.states,
    };
}

}
