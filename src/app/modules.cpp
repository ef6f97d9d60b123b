#include "app/modules.h"

#include "app/exit.h"
#include "app/hotkey_actions.h"
#include "settings/settings_store.h"
#include "app/startup.h"
#include "app/startup_state.h"
#include "base/safe_mode.h"
#include "capture/module.h"
#include "image/module.h"
#include "input/module.h"
#include "library/foreground.h"
#include "library/module.h"
#include "ocr/module.h"
#include "platform/clipboard_text_writer.h"
#include "platform/credential_store.h"
#include "platform/http_client.h"
#include "platform/text_recognizer.h"
#include "settings/module.h"
#include "windowing/module.h"

namespace orvane::app {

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
                        .events = c.events });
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
                            .log = {},
                            .save_sleep = {},
                        },
                        .effects = &c.effects,
                        .events = &c.events,
                        .window_manager = platform.window_manager.get() });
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
                        .view = {},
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
        { "image", image::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                image::fill_module(fill,
                    { .codec = *c.app.platform.image_codec,
                        .folders = *c.app.platform.folders,
                        .clock = *c.app.platform.clock,
                        .states = *c.app.states,
                        .effects = c.effects,
                        .events = c.events,
                        .taskbar = nullptr });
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
        { "ocr", ocr::module_owner,
            [](commands::ModuleFill& fill, ModuleContext& c) {
                auto& platform = c.app.platform;
                // A platform built without them (tests) leaves the commands unfilled.
                if (!platform.image_codec)
                    return;
                ocr::fill_module(fill,
                    { .codec = *platform.image_codec,
                        .recognizer = platform::make_linux_text_recognizer(),
                        .http = platform::make_linux_http_client(),
                        .credentials = platform::make_linux_credential_store(),
                        .clipboard = platform::make_linux_clipboard_text_writer(),
                        .shell = &c.app.shell,
                        .states = *c.app.states });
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
