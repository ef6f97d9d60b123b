#include "commands/worker_pool.h"

#include <pthread.h>

#include <algorithm>

namespace orvane::commands {

namespace {

    // The pool the calling thread works for; null on every other thread, and
    // once the thread left its pool.
    thread_local WorkerPool* t_pool = nullptr;

}

WorkerPool::WorkerPool(std::size_t threads)
{
    std::lock_guard lock(m_mutex);
    for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i)
        start_worker();
}

WorkerPool::~WorkerPool()
{
    std::vector<std::thread> threads;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        threads.swap(m_threads);
    }
    m_wake.notify_all();
    for (auto& thread : threads)
        thread.join();
    std::unique_lock lock(m_mutex);
    m_departed_ended.wait(lock, [this] { return m_departed == 0; });
}

void WorkerPool::start_worker()
{
    m_threads.emplace_back([this] {
        pthread_setname_np(pthread_self(), "ov-cmd-worker");
        t_pool = this;
        work();
    });
}

void WorkerPool::post(std::function<void()> task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void WorkerPool::leave_for_wait()
{
    if (t_pool)
        t_pool->leave();
}

void WorkerPool::leave()
{
    std::lock_guard lock(m_mutex);
    if (m_stopping || m_departed >= max_departed)
        return;
    // The one in its place first: a thread that cannot start leaves the pool as it was.
    start_worker();
    auto self = std::find_if(m_threads.begin(), m_threads.end(),
        [](const std::thread& thread) { return thread.get_id() == std::this_thread::get_id(); });
    if (self == m_threads.end())
        return;
    self->detach();
    m_threads.erase(self);
    ++m_departed;
    t_pool = nullptr;
}

void WorkerPool::work()
{
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
        if (!t_pool) {
            // Left the pool during the task: its place is taken.
            std::lock_guard lock(m_mutex);
            --m_departed;
            m_departed_ended.notify_all();
            return;
        }
    }
}

}
