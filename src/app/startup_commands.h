#pragma once

// The command bodies of the start-up and quit family: `quit_request_answer`,
// `quit_after_confirm` and `get_autostart`.

#include "app/run.h"
#include "commands/command_table.generated.h"

namespace orvane::app {

// Fills the family's rows of `bodies`. `app` must outlive the bodies; the
// quit bodies refuse calls until the setup hook has run.
void fill_startup_bodies(commands::Bodies& bodies, App& app);

}
