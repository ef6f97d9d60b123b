#pragma once

// The command bodies of the start-up and quit family: `quit_request_answer`
// and `get_autostart`, and the quit the command layer's `quit_after_confirm`
// hands over.

#include "app/run.h"
#include "commands/module.h"

namespace orvane::app {

// Fills the family's rows (owner 1). `app` must outlive the bodies; the
// quit bodies refuse calls until the modules were filled.
void fill_startup_bodies(commands::ModuleFill& fill, App& app);
// The user chose to quit without saving, from window `window_label`; refused
// until the modules were filled. Any thread.
commands::Result<void> quit_after_confirm(App& app, std::string_view window_label);

}
