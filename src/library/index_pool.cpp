#include "library/index_pool.h"

#include <algorithm>
#include <optional>
#include <sched.h>
#include <thread>

namespace orvane::library {

namespace {

    // Each file is read by a recognition worker process of its own, forked
    // from a helper that holds the Japanese and English models once for
    // all of them (platform/recognition_workers.h): the helper and its
    // models hold about 53 MB, and each worker the 10-25 MB of the image
    // it reads. The whole process tree (the program, its web and network
    // processes) rests near 170 MB, so two workers keep it near 245 MB,
    // within the program's 250 MB, at about 1.25 files a second on two
    // cores; four reach about 2.3 files a second but hold 265-300 MB
    // (bench/library_index.sh).
    constexpr unsigned max_recognitions_in_flight = 2;

}

unsigned default_index_workers()
{
    // The cores this process may run on, which a pinned or confined program
    // has fewer of than the machine: more recognitions than cores only share
    // them, each holding its memory meanwhile.
    unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        cores = unsigned(std::max(1, CPU_COUNT(&allowed)));
    return std::min(cores, max_recognitions_in_flight);
}

struct IndexPool::Batch {
    std::mutex mutex;
    std::condition_variable done;
    std::size_t left = 0;

    void finish_one()
    {
        std::lock_guard lock(mutex);
        if (--left == 0)
            done.notify_all();
    }
};

// Carried by a worker's job: its end, run or dropped unrun, is the worker's
// end, so the pool never counts a worker that will not come.
struct IndexPool::Worker {
    explicit Worker(IndexPool* owner)
        : pool(owner)
    {
    }
    ~Worker() { pool->worker_ended(ran); }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    IndexPool* pool;
    bool ran = false;
};

IndexPool::IndexPool(CaptureIndex& index, base::TaskGroup& jobs, unsigned max_workers)
    : m_index(index)
    , m_jobs(jobs)
    , m_running_group(jobs.sleeper())
    , m_max_workers(std::max(1u, max_workers))
{
}

void IndexPool::add(std::string path)
{
    std::vector<Entry> entries;
    entries.push_back({ std::move(path), nullptr });
    queue(std::move(entries));
}

void IndexPool::run(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    auto batch = std::make_shared<Batch>();
    batch->left = paths.size();
    std::vector<Entry> entries;
    for (auto& path : paths)
        entries.push_back({ std::move(path), batch });
    queue(std::move(entries));
    std::unique_lock lock(batch->mutex);
    batch->done.wait(lock, [&] { return batch->left == 0; });
}

void IndexPool::queue(std::vector<Entry> entries)
{
    unsigned starts = 0;
    {
        std::lock_guard lock(m_mutex);
        for (auto& entry : entries)
            m_waiting.push_back(std::move(entry));
        while (m_workers < m_max_workers && starts < m_waiting.size()) {
            ++m_workers;
            ++starts;
        }
    }
    // Outside the lock: a job the group drops ends its worker at once.
    for (unsigned i = 0; i < starts; ++i)
        start_worker();
}

void IndexPool::start_worker()
{
    auto worker = std::make_shared<Worker>(this);
    m_jobs.start("ov-index", [this, worker] {
        worker->ran = true;
        work();
    });
}

std::optional<IndexPool::Entry> IndexPool::next()
{
    if (!m_running_group(std::chrono::milliseconds(0))) {
        drop_waiting();
        return std::nullopt;
    }
    std::lock_guard lock(m_mutex);
    if (m_waiting.empty())
        return std::nullopt;
    Entry entry = std::move(m_waiting.front());
    m_waiting.pop_front();
    return entry;
}

void IndexPool::work()
{
    while (auto entry = next()) {
        // The exit ends the recognition in hand too, not only what waits.
        m_index.upsert(entry->path, [this] { return !m_running_group(std::chrono::milliseconds(0)); });
        if (entry->batch)
            entry->batch->finish_one();
    }
}

void IndexPool::worker_ended(bool ran)
{
    bool restart = false;
    bool drop = false;
    bool last = false;
    {
        std::lock_guard lock(m_mutex);
        --m_workers;
        last = m_workers == 0 && m_waiting.empty();
        // A path queued while this worker was leaving finds no worker: start
        // one, unless the group stopped or this one could not even start.
        if (!m_waiting.empty()) {
            if (ran && m_running_group(std::chrono::milliseconds(0))) {
                ++m_workers;
                restart = true;
            } else {
                drop = true;
            }
        }
    }
    if (restart)
        start_worker();
    if (drop)
        drop_waiting();
    // The last file read: the models go now, not after a quiet time of
    // holding tens of megabytes for a next capture that may be long coming.
    if (last && ran)
        m_index.rest();
}

void IndexPool::drop_waiting()
{
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_waiting);
    }
    for (auto& entry : dropped)
        if (entry.batch)
            entry.batch->finish_one();
}

}
