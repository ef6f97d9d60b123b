#include "app/exit.h"

namespace orvane::app {

const std::vector<std::string_view>& exit_steps()
{
    static const std::vector<std::string_view> steps
        = { "lock_vault", "stop_sync_engine", "release_seam_stick", "shutdown_recorder", "remove_run_marker" };
    return steps;
}

void run_exit_sequence(const ExitActions& actions)
{
    for (std::string_view name : exit_steps()) {
        if (auto found = actions.find(name); found != actions.end() && found->second)
            found->second();
    }
}

}
