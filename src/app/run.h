#pragma once

// The process entry: `run` assembles the application in a fixed order and
// hands the main thread to the shell's event loop.

#include "app/context.h"
#include "commands/state_registry.h"
#include "platform/platform.h"
#include "shell/invoke.h"
#include "shell/shell.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::app {

// The build-information record the pages read through `app_build_info`.
struct AppBuildInfo {
    std::string version;
    std::uint64_t build_unix = 0; // when the program was built, seconds since the epoch
    bool demo = false;
    bool beta = false;
};

// The record of this build. Never fails; any thread.
AppBuildInfo app_build_info();

// The running application as the hooks see it. Lives from the build of the
// application until `run` returns; its members are used on the main thread
// unless their own headers say otherwise.
struct App {
    std::vector<std::string> args; // the command line, program path first
    const ApplicationContext& context;
    shell::Shell& shell;
    platform::Platform& platform;
    // Ends the event loop and starts the program afresh (no arguments) once
    // the loop has ended. Any thread.
    std::function<void()> request_restart;
    // The managed state: each module's own records (the start-up state, the
    // command layer's flags, the settings once the start-up managed them).
    // Null only for an App built outside `run`. Any thread.
    commands::StateRegistry* states = nullptr;
};

// The setup hook: runs once on the main thread when the loop is ready,
// before the ready event reaches `on_run_event`. An error is fatal.
using SetupHook = std::function<std::expected<void, std::string>(App&)>;
// Every command call of every page that is not a service ("plugin:") call;
// unset, `run` hands them to the command dispatcher.
using CommandHandler = std::function<void(App&, const shell::InvokeRequest&, shell::InvokeResponder)>;
// A later start of the program handed over to this one; main thread.
using SecondInstanceHandler = std::function<void(App&, const platform::SecondStart&)>;
// Every event of the loop: ready once, then the exit request and the exit.
using RunEventCallback = std::function<void(App&, const shell::RunEvent&)>;
// Builds the application context; runs on the context creation thread.
using ContextBuilder = std::function<ApplicationContext()>;

// Setup hook that does nothing yet; the start-up sequence takes its place.
std::expected<void, std::string> app_setup(App&);
// A second start: "--quit" (a whole argument) ends this instance,
// "--autostart" does nothing, anything else brings the main window up.
void handle_second_instance(App&, const platform::SecondStart&);
// The run-event callback; the exit sequence takes its place.
void on_run_event(App&, const shell::RunEvent&);

// What `run` calls; every field has the system's default.
struct RunHooks {
    SetupHook setup = app_setup;
    CommandHandler commands; // empty: the command dispatcher
    SecondInstanceHandler second_instance = handle_second_instance;
    RunEventCallback run_event = on_run_event;
    ContextBuilder context; // empty: the built-in context with the embedded pages
};

// Name of each service in the order the shell sets them up.
std::vector<std::string_view> service_order();

// Exit code when the application context fails while it is built.
inline constexpr int k_context_failure_exit_code = 101;

// Runs the application until it exits; returns the process exit code (0 for
// every exit the system asks for, 101 when the context fails while it is
// built). A restart request replaces the process instead of returning.
// Main thread, once per process.
int run(int argc, char** argv, RunHooks hooks = {});

}
