#pragma once

// The start-up sequence: the setup hook the shell calls once, on the main
// thread, when the loop is ready. It brings every background service up in a
// fixed order, loads the settings (with the first-run set-up), creates the
// tray icon and decides how the main window is first shown; everything slow
// or late runs on threads with fixed delays. The sequence is a table of named
// steps, so the order is data and an owner is wired by filling its row.

#include "app/run.h"

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::base {
class TaskGroup;
}

namespace orvane::app {

struct StartupState;

enum class StepTiming {
    none,
    inline_,   // on the main thread, in order
    thread,    // on a thread of the sequence, after the delay
    repeating, // on a thread of the sequence, every delay, until the application ends
};

enum class StepOutcome {
    none,
    go_on,
    end_start, // the start ends here (exit code 0 requested)
};

struct StartupStep {
    std::string_view name;
    // Empty: always.
    std::function<bool(const StartupState&)> condition;
    StepTiming timing = StepTiming::inline_;
    std::chrono::milliseconds delay { 0 };
    // Empty: the owner is not built yet; the step does nothing. An error of
    // an inline step aborts the start.
    std::function<std::expected<StepOutcome, std::string>(StartupState&)> action;
};

// Starts the threads of thread and repeating steps. Tests record instead.
class StepScheduler {
public:
    virtual ~StepScheduler() = default;
    virtual void start(std::string_view name, StepTiming timing, std::chrono::milliseconds delay,
        std::function<void()> job)
        = 0;
};

// Threads of `jobs`; repeating jobs run until the group stops.
std::unique_ptr<StepScheduler> make_thread_scheduler(base::TaskGroup& jobs);

// The sequence in its order.
std::vector<StartupStep> startup_steps();

// Runs the steps: inline ones at once, the others handed to the scheduler
// (their condition is decided now, on the main thread). Stops at an inline
// error (returned) or at a step that ends the start.
std::expected<StepOutcome, std::string> run_startup_steps(
    const std::vector<StartupStep>& steps, StartupState& state, StepScheduler& scheduler);

// The setup hook with the real owners.
std::expected<void, std::string> startup_setup(App& app);
// The run-event callback: on the exit event, the exit sequence, then the
// sequence's background jobs are stopped and waited for (2.5 s at most).
void startup_run_event(App& app, const shell::RunEvent& event);
// The state the setup hook made for `app` (the quit handshake, the
// settings), or null before it ran. Any thread.
std::shared_ptr<StartupState> startup_state(const App& app);
// Rebuilds the tray's menu, icon and tooltip from the current settings,
// language and recorder state. Main thread. Without a tray it writes the
// "refresh skipped" line and does nothing.
void refresh_tray(StartupState& state);

// Schedules `refresh_tray` on the main loop; any thread, returns at once.
// Dropped when the loop has ended or the setup hook has not run.
void refresh_tray_menu(App& app);

// Second starts handed over to this instance.
void startup_second_instance(App& app, const platform::SecondStart& start);

}
