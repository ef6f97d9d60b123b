#pragma once

// Named and supervised background threads. Every long-lived job runs on a
// thread named "ov-…"; the full name is kept for the logs, while the OS gets
// its first 15 bytes (the kernel's limit).

#include "platform/clock.h"

#include <chrono>
#include <concepts>
#include <condition_variable>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::base {

using Job = std::function<void()>;

// The calling thread's full name: the one given by `name_current_thread`,
// "main" on the process's main thread, "<unnamed>" otherwise. Any thread.
std::string current_thread_name();

// The cores the process may run on just now, at least one: a pinned or
// confined process has fewer than the machine, and threads beyond them only
// share them, each holding its memory meanwhile.
unsigned usable_cores();

// Names the calling thread for the logs and, cut to 15 bytes, for the OS.
void name_current_thread(std::string_view name);

// Starts a detached thread `name` that runs `job` once. An exception escaping
// the job is written to the panic log and ends only that thread. When the
// thread cannot be created, "spawn_named(<name>) FAILED: <reason>" goes to
// orvane-panic.log, the job is dropped unrun and the reason is returned, for
// a caller that counted the job or answers whether it started. Never blocks
// beyond the creation.
std::expected<void, std::string> spawn_named(std::string name, Job job);

// The same for a job that can only be moved (it holds a promise, a future or
// a unique_ptr). One shared pointer holds it, so it goes on the thread once
// the job ran, or before the return when the job is dropped.
template<std::invocable F>
    requires(!std::copy_constructible<F>)
std::expected<void, std::string> spawn_named(std::string name, F job)
{
    return spawn_named(std::move(name), Job([held = std::make_shared<F>(std::move(job))] { (*held)(); }));
}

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

// Waits on a job's thread; false when the group of the job stopped meanwhile,
// and the job should end without doing its work.
using Sleeper = std::function<bool(std::chrono::milliseconds)>;
// The same wait, which also ends once `woken` holds; the condition is looked
// at when the wait begins and at each nudge of the group.
using Waiter = std::function<bool(std::chrono::milliseconds, const std::function<bool()>& woken)>;

// Jobs that must end before what they use goes away: each runs on a thread
// of its own, and the owner stops the group and waits for the last of them
// before it tears down. Jobs sleep through the group, so a stop wakes them.
// A job dropped because its thread could not be created, or because the
// group had stopped, counts as ended. The counters are shared with the
// jobs, so a thread that outlives the owner's wait never touches a group
// that is gone. Any thread.
class TaskGroup {
public:
    TaskGroup();
    ~TaskGroup(); // stops the group; does not wait
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;

    // On a thread named `name` (spawn_named).
    void start(std::string name, Job job);
    // On an unnamed thread; an escaping exception is written to the panic
    // log and ends only that thread, as with `start`. A thread that cannot
    // be created throws std::system_error, as a plain std::thread does.
    void start_unnamed(Job job);
    // The wait the group's jobs sleep with; usable after the group is gone.
    Sleeper sleeper() const;
    Waiter waiter() const;
    // Has the waiting jobs look at their conditions again.
    void nudge();
    // Drops later jobs and wakes the sleeping ones.
    void stop();
    // Waits until no job runs, at most `bound`; true when none runs.
    bool wait_idle(std::chrono::milliseconds bound);
    // The same wait for an owner about to go: when a job still runs at the
    // bound, the group keeps `state` (what its jobs use) until the last of
    // them ends, and lets it go on that job's thread, so a job that outlives
    // its owner's wait never touches freed state. True when none ran on.
    bool wait_idle_or_leave(std::chrono::milliseconds bound, std::shared_ptr<void> state);

private:
    struct Shared;

    // Counts the job as running until its closure goes, run or not.
    std::optional<Job> admit(Job job);

    std::shared_ptr<Shared> m_shared;
};

}
