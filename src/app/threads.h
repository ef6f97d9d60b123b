#pragma once

// Named and supervised background threads. Every long-lived job runs on a
// thread named "ov-…"; the full name is kept for the logs, while the OS gets
// its first 15 bytes (the kernel's limit).

#include "platform/clock.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::app {

using Job = std::function<void()>;

// The calling thread's full name: the one given by `name_current_thread`,
// "main" on the process's main thread, "<unnamed>" otherwise. Any thread.
std::string current_thread_name();

// Names the calling thread for the logs and, cut to 15 bytes, for the OS.
void name_current_thread(std::string_view name);

// Starts a detached thread `name` that runs `job` once. An exception escaping
// the job is written to the panic log and ends only that thread. When the
// thread cannot be created, "spawn_named(<name>) FAILED: <reason>" goes to
// orvane-panic.log and the job is dropped. Never blocks beyond the creation.
void spawn_named(std::string name, Job job);

// Starts a detached thread `name` whose whole life is `supervise_loop`. A
// creation failure is logged as "spawn_supervised(<name>) FAILED: <reason>";
// nothing is retried. `clock` must outlive the thread.
void spawn_supervised(std::string name, Job job, platform::Clock& clock = platform::system_clock());

// Runs `job` until it returns normally, rerunning it after each exception that
// escapes it: 1 s after a run of 30 s or more, else 2^min(n, 6) s where n is
// the count of consecutive runs that failed in under 30 s; at 10 such failures
// in a row it gives up for the life of the process. Each decision is a
// "[supervisor] …" line in orvane-panic.log, after the failure's panic entry.
// Runs on the calling thread and returns when the loop ends.
void supervise_loop(std::string_view name, const Job& job, platform::Clock& clock);

// Short jobs that must end before what they use goes away: each runs on a
// named thread of its own (spawn_named), and the owner waits for the last of
// them before it tears down. A job dropped because its thread could not be
// created counts as ended. Any thread.
class TaskGroup {
public:
    TaskGroup() = default;
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    void start(std::string name, Job job);
    // Waits until no job runs, at most `bound`; true when none runs.
    bool wait_idle(std::chrono::milliseconds bound);

private:
    void finished();

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_running = 0;
};

}
