#include "players/module.h"

#include "players/player_commands.h"
#include "platform/http_client.h"

namespace orvane::players {

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    if (!in.environment || !in.folders)
        return;
    auto services = std::make_shared<PlayerServices>(
        PlayerServices { std::move(in.http), std::move(in.credentials), player_places(*in.environment, *in.folders) });
    fill_player_commands(fill, std::move(services), in.states);
}

commands::ModuleRow module_row()
{
    return { "players", module_owner, [](commands::ModuleFill& fill, commands::ModuleContext& c) {
                fill_module(fill,
                    { .states = c.states,
                        .http = platform::make_linux_http_client(),
                        .credentials = commands::credential_store(c),
                        .environment = c.platform.environment.get(),
                        .folders = c.platform.folders.get() });
            } };
}

}
