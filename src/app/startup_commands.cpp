#include "app/startup_commands.h"

#include "app/startup_state.h"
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
}

}
