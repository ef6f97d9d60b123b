#pragma once

// The exit sequence: on the loop's exit event, on the main thread, the system
// comes down in a fixed order of named steps, each filled by its owner's
// module. No step can stop the exit.

#include "commands/module.h"

#include <functional>
#include <map>
#include <string>
#include <vector>
#include <string_view>

namespace orvane::app {

// The exit steps in their fixed order: vault locked, sync engine stopped, a
// cursor hold of the seam stick released (its owner checks the hold), the
// recorder given bounded time to finish, the run marker removed.
const std::vector<std::string_view>& exit_steps();

using ExitActions = std::map<std::string, commands::ExitAction, std::less<>>;

// The exit event's work: each filled step in the table's order; an unfilled
// one does nothing. Main thread, once.
void run_exit_sequence(const ExitActions& actions);

}
