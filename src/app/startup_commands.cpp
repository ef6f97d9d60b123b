#include "app/startup_commands.h"

#include "app/startup_state.h"

namespace orvane::app {

namespace {

    std::expected<QuitHandshake*, std::string> handshake(App& app)
    {
        auto state = startup_state(app);
        if (!state || !state->quit)
            return std::unexpected(std::string("the application is still starting"));
        return state->quit.get();
    }

}

void fill_startup_bodies(commands::Bodies& bodies, App& app)
{
    bodies.quit_request_answer = [&app](commands::QuitRequestAnswerArgs&& args) -> commands::Result<void> {
        auto quit = handshake(app);
        if (!quit)
            return std::unexpected(quit.error());
        return (*quit)->answer(args.window.label, args.gen, args.hold);
    };
    bodies.quit_after_confirm = [&app](commands::QuitAfterConfirmArgs&& args) -> commands::Result<void> {
        auto quit = handshake(app);
        if (!quit)
            return std::unexpected(quit.error());
        return (*quit)->after_confirm(args.window.label);
    };
    bodies.get_autostart = [&app](commands::GetAutostartArgs&&) -> commands::Result<bool> {
        auto entries = AutostartEntries::from_environment(*app.platform.environment);
        auto executable = app.platform.folders->executable();
        if (!entries || !executable)
            return false;
        return autostart_enabled_for(*entries, *executable);
    };
}

}
