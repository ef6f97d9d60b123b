#include "library/index_pool.h"

#include "base/threads.h"
#include "decode/face.h"

#include <algorithm>
#include <optional>
#include <thread>

namespace orvane::library {

namespace {

    // Each file is read by a recognition worker process of its own, forked
    // from a helper that holds the Japanese and English models once for
    // all of them (platform/recognition_workers.h). At its peak a worker
    // holds 7 to 12 bytes a pixel of its image (the decoded colours and the
    // ink's working buffers, then the engine's block pictures) beside about
    // a megabyte of its own: 15 MB for a full-HD screen, 25 for a
    // photograph of as many pixels, whose blocks the engine reads at length.
    constexpr std::uint64_t worker_base_bytes = 1u << 20;
    constexpr std::uint64_t worker_bytes_per_pixel = 8;
    constexpr std::uint64_t full_hd_pixels = 1920 * 1080;
    constexpr unsigned max_index_workers = 4;

    constexpr std::uint64_t bytes_for_pixels(std::uint64_t pixels)
    {
        return worker_base_bytes + worker_bytes_per_pixel * pixels;
    }

    // The whole process tree (the program about 75 MB, its web and network
    // processes about 95, the helper with its models about 53) leaves about
    // 30 MB of its 250 to the workers: two full-HD screens at once, three or
    // four smaller captures, one 4K screen.
    constexpr std::uint64_t recognitions_memory_bytes = 2 * bytes_for_pixels(full_hd_pixels);

}

unsigned default_index_workers()
{
    return std::min(base::usable_cores(), max_index_workers);
}

std::uint64_t recognition_bytes(const std::string& path)
{
    auto size = decode::image_dimensions(path);
    return bytes_for_pixels(size ? std::uint64_t(size->width) * size->height : full_hd_pixels);
}

IndexLimits default_index_limits()
{
    return { default_index_workers(), recognitions_memory_bytes, {} };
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

IndexPool::IndexPool(CaptureIndex& index, base::TaskGroup& jobs, IndexLimits limits)
    : m_index(index)
    , m_jobs(jobs)
    , m_running_group(jobs.sleeper())
    , m_wait(jobs.waiter())
    , m_limits(std::move(limits))
{
    m_limits.workers = std::max(1u, m_limits.workers);
    if (!m_limits.cost)
        m_limits.cost = recognition_bytes;
}

IndexPool::IndexPool(CaptureIndex& index, base::TaskGroup& jobs, unsigned max_workers)
    : IndexPool(index, jobs, IndexLimits { max_workers, 0, {} })
{
}

void IndexPool::add(std::string path)
{
    std::vector<std::string> paths;
    paths.push_back(std::move(path));
    queue(std::move(paths), nullptr);
}

void IndexPool::run(std::vector<std::string> paths)
{
    if (paths.empty())
        return;
    auto batch = std::make_shared<Batch>();
    if (queue(std::move(paths), batch) == 0)
        return;
    std::unique_lock lock(batch->mutex);
    batch->done.wait(lock, [&] { return batch->left == 0; });
}

std::size_t IndexPool::queue(std::vector<std::string> paths, const std::shared_ptr<Batch>& batch)
{
    unsigned starts = 0;
    std::size_t queued = 0;
    {
        std::lock_guard lock(m_mutex);
        for (auto& path : paths) {
            if (m_waiting_paths.contains(path) || (batch && m_in_hand.contains(path)))
                continue;
            // A batch lists files without a row, and one may have been read
            // and let go between that look and this lock: its row is
            // written before its worker lets it go, so it shows here.
            if (batch && m_index.has_row(path))
                continue;
            m_waiting_paths.insert(path);
            m_waiting.push_back({ std::move(path), batch });
            ++queued;
        }
        if (batch) {
            std::lock_guard batch_lock(batch->mutex);
            batch->left = queued;
        }
        while (m_workers < m_limits.workers && starts < m_waiting.size()) {
            ++m_workers;
            ++starts;
        }
    }
    // Outside the lock: a job the group drops ends its worker at once.
    for (unsigned i = 0; i < starts; ++i)
        start_worker();
    return queued;
}

void IndexPool::start_worker()
{
    auto worker = std::make_shared<Worker>(this);
    m_jobs.start("ov-index", [this, worker] {
        worker->ran = true;
        work();
    });
}

std::optional<std::pair<IndexPool::Entry, std::uint64_t>> IndexPool::next()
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
    m_waiting_paths.erase(entry.path);
    m_in_hand.insert(entry.path);
    return std::pair { std::move(entry), m_turns_given++ };
}

bool IndexPool::admit(std::uint64_t turn, std::uint64_t cost)
{
    if (m_limits.memory_bytes == 0)
        return true;
    // In turn, so a large file is not passed over for ever by small ones.
    auto take = [&] {
        if (m_next_turn.load() != turn)
            return false;
        auto held = m_reserved_bytes.load();
        do {
            if (held > 0 && held + cost > m_limits.memory_bytes)
                return false;
        } while (!m_reserved_bytes.compare_exchange_weak(held, held + cost));
        return true;
    };
    // Each release and each admission nudges the group; the bound only
    // guards against a nudge missed.
    for (bool taken = false; !taken;) {
        if (!m_wait(std::chrono::milliseconds(500), [&] { return taken = taken || take(); })) {
            if (taken)
                release(cost);
            // The next in turn is dropped too: the group stopped.
            return false;
        }
    }
    ++m_next_turn;
    m_jobs.nudge();
    return true;
}

void IndexPool::release(std::uint64_t cost)
{
    if (m_limits.memory_bytes == 0)
        return;
    m_reserved_bytes -= cost;
    m_jobs.nudge();
}

void IndexPool::work()
{
    while (auto next_entry = next()) {
        auto& [entry, turn] = *next_entry;
        const std::uint64_t cost = m_limits.memory_bytes > 0 ? m_limits.cost(entry.path) : 0;
        if (admit(turn, cost)) {
            // The exit ends the recognition in hand too, not only what waits.
            m_index.upsert(entry.path, [this] { return !m_running_group(std::chrono::milliseconds(0)); });
            release(cost);
        }
        finished(entry.path);
        if (entry.batch)
            entry.batch->finish_one();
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
    // At the exit the recogniser's owner lets them go, and may already be
    // gone when a late worker ends.
    if (last && ran && m_running_group(std::chrono::milliseconds(0)))
        m_index.rest();
}

void IndexPool::finished(const std::string& path)
{
    std::lock_guard lock(m_mutex);
    if (auto held = m_in_hand.find(path); held != m_in_hand.end())
        m_in_hand.erase(held);
}

void IndexPool::drop_waiting()
{
    std::deque<Entry> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_waiting);
        m_waiting_paths.clear();
    }
    for (auto& entry : dropped)
        if (entry.batch)
            entry.batch->finish_one();
}

}
