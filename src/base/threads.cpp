#include "base/threads.h"

#include "base/logs.h"
#include "base/panic.h"
#include "base/text_helpers.h"

#include <cxxabi.h>
#include <fmt/format.h>
#include <memory>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace orvane::base {

namespace {

    using namespace std::chrono_literals;

    constexpr std::size_t os_thread_name_max_bytes = 15;
    constexpr auto fast_failure_below = 30s;
    constexpr std::uint32_t give_up_at_fast_failures = 10;
    constexpr std::uint32_t longest_wait_exponent = 6;

    // The registry of full names: each thread keeps its own.
    thread_local std::string t_thread_name;

    enum class RunOutcome { none, returned, failed };

    // Runs the job once; an escaping exception is written to the panic log here,
    // on the failing thread, before anyone reacts to it.
    RunOutcome run_once(const Job& job)
    {
        try {
            job();
            return RunOutcome::returned;
        } catch (abi::__forced_unwind&) {
            // Thread cancellation must finish unwinding.
            throw;
        } catch (...) {
            log_caught_panic();
            return RunOutcome::failed;
        }
    }

    std::expected<void, std::string> spawn(
        std::string_view form, std::string name, std::function<void(const std::string&)> body)
    {
        try {
            std::thread([name, body = std::move(body)] {
                name_current_thread(name);
                body(name);
            }).detach();
        } catch (const std::exception& error) {
            append_temp_log(panic_log_file, fmt::format("{}({}) FAILED: {}", form, name, error.what()));
            return std::unexpected(std::string(error.what()));
        }
        return {};
    }

}

unsigned usable_cores()
{
    cpu_set_t cores;
    CPU_ZERO(&cores);
    if (::sched_getaffinity(0, sizeof cores, &cores) == 0)
        return unsigned(std::max(CPU_COUNT(&cores), 1));
    return std::max(1u, std::thread::hardware_concurrency());
}

std::string current_thread_name()
{
    if (!t_thread_name.empty())
        return t_thread_name;
    if (::syscall(SYS_gettid) == ::getpid())
        return "main";
    return "<unnamed>";
}

void name_current_thread(std::string_view name)
{
    t_thread_name = name;
    std::string os_name(truncate_bytes(name, os_thread_name_max_bytes));
    ::pthread_setname_np(::pthread_self(), os_name.c_str());
}

std::expected<void, std::string> spawn_named(std::string name, Job job)
{
    return spawn(
        "spawn_named", std::move(name), [job = std::move(job)](const std::string&) { run_once(job); });
}

void spawn_supervised(std::string name, Job job, platform::Clock& clock)
{
    (void)spawn(
        "spawn_supervised", std::move(name), [job = std::move(job), &clock](const std::string& thread_name) {
            supervise_loop(thread_name, job, clock);
        });
}

void supervise_loop(std::string_view name, const Job& job, platform::Clock& clock)
{
    std::uint64_t restarts = 0;
    std::uint32_t fast_failures = 0;
    for (;;) {
        auto started = clock.monotonic_now();
        if (run_once(job) == RunOutcome::returned) {
            if (restarts > 0)
                append_temp_log(panic_log_file,
                    fmt::format("[supervisor] {} exited normally after {} restart(s); not restarting", name,
                        restarts));
            return;
        }
        auto elapsed = clock.monotonic_now() - started;
        fast_failures = elapsed < fast_failure_below ? fast_failures + 1 : 0;
        if (fast_failures >= give_up_at_fast_failures) {
            append_temp_log(panic_log_file,
                fmt::format(
                    "[supervisor] {} crash-looping ({} consecutive fast fails) \u2014 GIVING UP; subsystem "
                    "stays down until app restart",
                    name, fast_failures));
            return;
        }
        ++restarts;
        // After a long run the count is 0, so the wait is 2^0 = 1 s.
        auto wait = std::chrono::seconds(1u << std::min(fast_failures, longest_wait_exponent));
        append_temp_log(panic_log_file,
            fmt::format("[supervisor] {} panicked; restart #{} in {}s", name, restarts, wait.count()));
        clock.sleep_for(wait);
    }
}

struct TaskGroup::Shared {
    std::mutex mutex;
    std::condition_variable changed; // a job ended, or the group stopped
    int running = 0;
    bool stopped = false;
    std::shared_ptr<void> left; // an owner's state, kept for its last job

    void finished()
    {
        std::shared_ptr<void> last_left;
        {
            std::lock_guard lock(mutex);
            if (--running == 0)
                last_left = std::move(left);
            changed.notify_all();
        }
        // Outside the lock: the state may hold this group.
    }
};

TaskGroup::TaskGroup()
    : m_shared(std::make_shared<Shared>())
{
}

TaskGroup::~TaskGroup() { stop(); }

std::optional<Job> TaskGroup::admit(Job job)
{
    {
        std::lock_guard lock(m_shared->mutex);
        if (m_shared->stopped)
            return std::nullopt;
        ++m_shared->running;
    }
    // The token ends the job's count when the job's closure goes, whether it
    // ran or was dropped unrun.
    std::shared_ptr<void> token(nullptr, [shared = m_shared](void*) { shared->finished(); });
    return Job([token = std::move(token), job = std::move(job)]() mutable {
        job();
        job = nullptr;
    });
}

void TaskGroup::start(std::string name, Job job)
{
    if (auto admitted = admit(std::move(job)))
        spawn_named(std::move(name), std::move(*admitted));
}

void TaskGroup::start_unnamed(Job job)
{
    if (auto admitted = admit(std::move(job)))
        std::thread([job = std::move(*admitted)] { run_once(job); }).detach();
}

Sleeper TaskGroup::sleeper() const
{
    return [shared = m_shared](std::chrono::milliseconds duration) {
        std::unique_lock lock(shared->mutex);
        return !shared->changed.wait_for(lock, duration, [&] { return shared->stopped; });
    };
}

Waiter TaskGroup::waiter() const
{
    return [shared = m_shared](std::chrono::milliseconds duration, const std::function<bool()>& woken) {
        std::unique_lock lock(shared->mutex);
        shared->changed.wait_for(lock, duration, [&] { return shared->stopped || woken(); });
        return !shared->stopped;
    };
}

void TaskGroup::nudge()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->changed.notify_all();
}

void TaskGroup::stop()
{
    std::lock_guard lock(m_shared->mutex);
    m_shared->stopped = true;
    m_shared->changed.notify_all();
}

bool TaskGroup::wait_idle(std::chrono::milliseconds bound)
{
    std::unique_lock lock(m_shared->mutex);
    return m_shared->changed.wait_for(lock, bound, [&] { return m_shared->running == 0; });
}

bool TaskGroup::wait_idle_or_leave(std::chrono::milliseconds bound, std::shared_ptr<void> state)
{
    auto shared = m_shared; // `state` may hold this group
    std::unique_lock lock(shared->mutex);
    if (shared->changed.wait_for(lock, bound, [&] { return shared->running == 0; })) {
        lock.unlock();
        return true;
    }
    std::swap(shared->left, state);
    lock.unlock();
    return false;
}

}
