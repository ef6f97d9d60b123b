#include "app/startup_commands.h"

#include "app/startup_state.h"
#include "app/update_notice.h"
#include "base/threads.h"
#include "commands/state_registry.h"
#include "settings/settings_store.h"
#include "shell/window_labels.h"
#include "commands/owner_1.generated.h"

namespace orvane::app {

namespace {

    std::expected<QuitHandshake*, std::string> handshake(App& app)
    {
        auto* state = startup_state(app);
        if (!state || !state->quit)
            return std::unexpected(std::string("the application is still starting"));
        return state->quit.get();
    }

    // Asked of the window manager, which knows about a minimised window.
    std::expected<bool, std::string> main_minimized(App& app)
    {
        auto window = app.shell.native_window(shell::main_window_label);
        if (!window)
            return std::unexpected(window.error());
        if (!app.platform.window_manager)
            return std::unexpected(std::string("no window manager connection"));
        return app.platform.window_manager->minimized(*window);
    }

}

commands::Result<void> quit_after_confirm(App& app, std::string_view window_label)
{
    auto quit = handshake(app);
    if (!quit)
        return std::unexpected(quit.error());
    return (*quit)->after_confirm(window_label);
}

void fill_startup_bodies(commands::ModuleFill& fill, App& app)
{
    ORVANE_BODY(fill, quit_request_answer) = [&app](commands::QuitRequestAnswerArgs&& args) -> commands::Result<void> {
        auto quit = handshake(app);
        if (!quit)
            return std::unexpected(quit.error());
        return (*quit)->answer(args.window.label, args.gen, args.hold);
    };
    ORVANE_BODY(fill, get_autostart) = [&app](commands::GetAutostartArgs&&) -> commands::Result<bool> {
        auto* entries = app.platform.start_entries.get();
        auto executable = app.platform.folders->executable();
        if (!entries || !executable)
            return false;
        return autostart_enabled_for(*entries, *executable);
    };
    // The window is read here on the main thread; the notification server may
    // take its time, so the notice goes out from a thread of its own.
    auto notifier = app.platform.notifications ? std::make_shared<UpdateNotifier>(*app.platform.notifications) : nullptr;
    ORVANE_BODY(fill, notify_update_if_hidden) = [&app, notifier](
                                                    commands::NotifyUpdateIfHiddenArgs&& args) -> commands::Result<void> {
        if (!notifier)
            return {};
        bool in_view = main_window_in_view(app.shell.is_window_visible(shell::main_window_label), main_minimized(app));
        auto* settings = app.states ? app.states->get<settings::SettingsState>() : nullptr;
        bool english = settings && settings->ui_language_flag().english();
        base::spawn_named("ov-update-notice", [notifier, version = std::move(args.version), in_view, english] {
            notifier->notify_if_hidden(version, in_view, english);
        });
        return {};
    };
}

}
