#pragma once

// The exit sequence: on the loop's exit event, on the main thread, the system
// comes down in a fixed order: vault locked, sync engine stopped, a cursor
// hold of the seam stick released, a recording or replay save given bounded
// time to finish, and the run marker removed. No step can stop the exit.

#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <functional>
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
    const std::function<void(std::function<void()>)>& spawn_detached,
    const std::function<void(std::string_view)>& geom_log);

// The owners the exit sequence calls, in this order. An empty member is an
// owner not built yet: its step does nothing.
struct ExitOwners {
    std::function<void(std::string_view reason)> vault_lock_tick;
    std::function<void()> stop_sync_engine;
    // Set while the seam stick holds the cursor; read and cleared in one exchange.
    std::atomic<bool>* seam_stick_active = nullptr;
    std::function<void(std::string_view reason)> stop_seam_stick;
    // Ends the seam stick's hook loop; only called when its thread runs.
    std::function<void()> quit_seam_stick_thread;
    std::function<void()> shutdown_recorder;
    std::function<void()> remove_run_marker;
};

// The exit event's work. Main thread, once.
void run_exit_sequence(const ExitOwners& owners);

}
