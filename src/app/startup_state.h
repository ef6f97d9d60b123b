#pragma once

// What the start-up sequence keeps for the life of the application: the
// start's switches, the run marker, the quit handshake, the filled
// step tables and the sequence's background jobs. Managed in the App's
// registry, so every hook finds it through the application.

#include "app/autostart.h"
#include "app/exit.h"
#include "app/quit.h"
#include "app/run.h"
#include "app/run_marker.h"
#include "app/startup.h"
#include "base/threads.h"
#include "commands/state_registry.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::app {

struct StartupState {
    App* app = nullptr; // null in tests that drive the steps alone
    // The managed state the conditions read (the settings' start record, the
    // settings); null in tests that need none.
    commands::StateRegistry* states = nullptr;
    std::vector<std::string> args;
    bool started_by_autostart = false;
    bool elevated = false;
    // Run from the build tree: start with the desktop is left as the user set it.
    bool from_build_tree = false;
    int safe_mode_level = 3;
    RunMarker marker;
    std::unique_ptr<QuitHandshake> quit;
    std::atomic<bool> clipboard_started = false;
    // What the modules filled into the start-up and exit tables.
    StepActions step_actions;
    ExitActions exit_actions;
    // Every thread of the sequence (delayed steps, the quit fallback, the
    // unit renewal): stopped and waited for on the exit event, before the
    // application they use goes away.
    base::TaskGroup jobs;
};

}
