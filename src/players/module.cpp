#include "players/module.h"

#include "players/player_commands.h"

namespace orvane::players {

void fill_module(commands::ModuleFill& fill, ModuleInputs in)
{
    if (!in.environment || !in.folders)
        return;
    auto services = std::make_shared<PlayerServices>(
        PlayerServices { std::move(in.http), std::move(in.credentials), player_places(*in.environment, *in.folders) });
    fill_player_commands(fill, std::move(services), in.states);
}

}
