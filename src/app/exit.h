#pragma once

// The exit sequence: on the loop's exit event, on the main thread, the system
// comes down in a fixed order of named steps, each filled by its owner's
// module. No step can stop the exit.

#include "commands/module.h"
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>
#include <string_view>

namespace orvane::app {

inline constexpr std::chrono::milliseconds recorder_finish_limit { 8000 };
inline constexpr std::chrono::milliseconds replay_save_limit { 30'000 };
inline constexpr std::chrono::milliseconds recorder_poll_interval { 50 };

// Polls `done` every 50 ms until it holds or `limit` has passed; true when it
// held in time. `clock` paces the polls.
bool wait_bounded(const std::function<bool()>& done, std::chrono::milliseconds limit, platform::Clock& clock);

// What the recorder's shutdown reads of its owner. Empty members count as idle.
struct RecorderShutdown {
    std::function<bool()> recording_running;
    // Finishes and saves a running recording; runs on a thread of its own.
    std::function<void()> finish_recording;
    std::function<bool()> stop_in_progress;
    std::function<bool()> replay_save_in_progress;
};

// Returns when the recorder is idle, or when its limit has passed: 8 s for a
// finishing recording or a stop in progress, 30 s for a replay save.
void shutdown_recorder(const RecorderShutdown& recorder, platform::Clock& clock,
    const std::function<void(std::function<void()>)>& spawn_detached);

// The exit steps in their fixed order: vault locked, sync engine stopped, a
// cursor hold of the seam stick released (its owner checks the hold), the
// recorder given bounded time to finish, the run marker removed.
const std::vector<std::string_view>& exit_steps();

using ExitActions = std::map<std::string, commands::ExitAction, std::less<>>;

// The exit event's work: each filled step in the table's order; an unfilled
// one does nothing. Main thread, once.
void run_exit_sequence(const ExitActions& actions);

}
