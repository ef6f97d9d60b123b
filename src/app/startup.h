#pragma once

// The start-up sequence: the setup hook the shell calls once, on the main
// thread, when the loop is ready. It brings every background service up in a
// fixed order, loads the settings (with the first-run set-up), creates the
// tray icon and decides how the main window is first shown; everything slow
// or late runs on threads with fixed delays. The sequence is a table of named
// steps, so the order is data and an owner is wired by filling its row.

#include "app/run.h"
#include "commands/module.h"
#include "windowing/tray_host.h"

#include <chrono>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::base {
class TaskGroup;
}

namespace orvane::app {

struct StartupState;

using commands::StepOutcome;

enum class StepTiming {
    none,
    inline_,   // on the main thread, in order
    thread,    // on a thread of the sequence, after the delay
    repeating, // on a thread of the sequence, every delay, until the application ends
};

// A row of the fixed start-up table. What the step does is filled by name
// by the module that owns it; a row nobody filled does nothing.
struct StartupStep {
    std::string_view name;
    // Empty: always.
    std::function<bool(const StartupState&)> condition;
    StepTiming timing = StepTiming::inline_;
    std::chrono::milliseconds delay { 0 };
};

using StepActions = std::map<std::string, commands::StepAction, std::less<>>;

// Starts the threads of thread and repeating steps. Tests record instead.
class StepScheduler {
public:
    virtual ~StepScheduler() = default;
    // `thread_name` names the job's thread.
    virtual void start(std::string_view thread_name, StepTiming timing, std::chrono::milliseconds delay,
        std::function<void()> job)
        = 0;
};

// Threads of `jobs`, named by their rows; repeating jobs run until the group
// stops. An exception escaping a job ends its thread with a panic entry.
std::unique_ptr<StepScheduler> make_thread_scheduler(base::TaskGroup& jobs);

// The sequence in its order.
const std::vector<StartupStep>& startup_steps();
std::vector<std::string_view> startup_step_names();

// The thread name of a delayed row: its name when it starts with "ov-",
// else "ov-" + name (the OS gets the first 15 bytes, as spawn_named does).
std::string step_thread_name(std::string_view name);

// Runs the steps with the filled `actions`: inline ones at once, the others
// handed to the scheduler (their condition is decided now, on the main
// thread). Stops at an inline error (returned) or at a step that ends the
// start. A delayed step's error is written to the diagnostic log as
// "[startup] <name> failed: <error>".
std::expected<StepOutcome, std::string> run_startup_steps(const std::vector<StartupStep>& steps,
    const StepActions& actions, StartupState& state, StepScheduler& scheduler);

// The application's own rows: its start-up steps and exit steps, the quit,
// autostart and page log command bodies (owner 1) and its effect slots.
// Creates the start-up state and manages it in `app.states`.
void fill_app_module(commands::ModuleFill& fill, App& app, class AppEffects& effects);

// The setup hook with the real owners.
std::expected<void, std::string> startup_setup(App& app);
// The run-event callback: on the exit event, the exit sequence, then the
// sequence's background jobs are stopped and waited for (2.5 s at most).
void startup_run_event(App& app, const shell::RunEvent& event);
// The start-up state of `app` (the quit handshake, the jobs),
// found through its registry; null before the modules were filled. Any thread.
StartupState* startup_state(const App& app);

// The tray menu's quit (the quit handshake) and restart (the relauncher).
windowing::TrayMenuActions tray_menu_actions(App& app);

// Second starts handed over to this instance.
void startup_second_instance(App& app, const platform::SecondStart& start);

}
