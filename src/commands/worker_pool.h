#pragma once

// The pool that runs asynchronous commands and the blocking synchronous ones.
// Tasks run in the order posted, several at a time; the destructor lets the
// queued tasks finish and joins the threads, those that left the pool too.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace orvane::commands {

class WorkerPool {
public:
    explicit WorkerPool(std::size_t threads);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues one task; any thread. The task must not throw.
    void post(std::function<void()> task);

    // For a task about to wait on another program that may keep it for
    // seconds (the keyring): its worker leaves the pool, which starts one in
    // its place, so the wait holds none of the pool's threads; the thread
    // ends with its task. Nothing on a thread of no pool, on one that left
    // already, once the pool is ending, or while `max_departed` workers that
    // left still run (the task then waits on its worker). Any thread.
    static void leave_for_wait();
    static constexpr std::size_t max_departed = 16;

private:
    void work();
    void leave();
    // Under the lock.
    void start_worker();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_tasks;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
    // Workers that left and still run their task.
    std::size_t m_departed = 0;
    std::condition_variable m_departed_ended;
};

}
