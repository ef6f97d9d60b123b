#pragma once

// The threads that index saved files: paths wait in one queue and at most
// `workers` threads ("ov-index", jobs of the library's TaskGroup) take them
// one at a time, so an import of hundreds of files holds a handful of
// threads and a handful of decodes (each within the decoders' limit) instead
// of one of each per file. A worker starts when a path arrives and none is
// free, and ends when the queue is empty. A file is recognised once the
// memory its recognition may take fits beside the recognitions in flight
// (in the order the files were taken), so small captures are read several
// at a time and large ones fewer; one too large for the bound alone is read
// alone. When the group stops, the file in hand stops being recognised
// (within a line's reading), nothing is written for it, and what still waits
// is dropped. When the last worker ends with nothing waiting, the recogniser
// is told to rest (its models go).
//
// A file is read once for all who ask for it before its row is written: a
// saved capture is handed over by its save, and the folder watcher's
// catch-up finds it again, still without a row, moments later.

#include "base/threads.h"
#include "library/index.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace orvane::library {

// The number of cores this process may run on, at least 1 and at most 4.
unsigned default_index_workers();

// The memory a recognition of the image at `path` may take at its peak
// beside the models, from the size its header gives (bench/library_index.sh
// measures it); a file whose size cannot be read counts as a full-HD screen.
std::uint64_t recognition_bytes(const std::string& path);

struct IndexLimits {
    unsigned workers = 1;
    // What the recognitions in flight may take together by `cost`; 0: no
    // bound beyond `workers`.
    std::uint64_t memory_bytes = 0;
    // The memory a file's recognition takes; empty: recognition_bytes.
    std::function<std::uint64_t(const std::string& path)> cost;
};

// default_index_workers() threads within the tree's share for recognitions.
IndexLimits default_index_limits();

class IndexPool {
public:
    // `index` and `jobs` must outlive the pool; the library stops and waits
    // for its group before either goes.
    IndexPool(CaptureIndex& index, base::TaskGroup& jobs, IndexLimits limits = default_index_limits());
    // `max_workers` threads and no memory bound.
    IndexPool(CaptureIndex& index, base::TaskGroup& jobs, unsigned max_workers);
    IndexPool(const IndexPool&) = delete;
    IndexPool& operator=(const IndexPool&) = delete;

    // Queues `path` for CaptureIndex::upsert unless it waits already;
    // returns at once. A path being read is queued again: the file may have
    // changed since it was read. Any thread.
    void add(std::string path);
    // Queues every path that neither waits, nor is being read (whose row is
    // coming), nor has a row by now, and returns when each queued has been
    // indexed, or dropped because the group stopped. Any thread but a
    // worker's.
    void run(std::vector<std::string> paths);

private:
    struct Batch;
    struct Entry {
        std::string path;
        std::shared_ptr<Batch> batch; // null for a path from add()
    };
    struct Worker;

    // Queues the paths that do not wait already (for a batch, nor are being
    // read) and sets the batch's count of them before a worker may take one;
    // the number queued.
    std::size_t queue(std::vector<std::string> paths, const std::shared_ptr<Batch>& batch);
    // The path read is no longer being read.
    void finished(const std::string& path);
    void start_worker();
    void work();
    void worker_ended(bool ran);
    // The entry and its turn to be admitted.
    std::optional<std::pair<Entry, std::uint64_t>> next();
    // Waits for the turn and for the memory of a recognition costing
    // `cost`; false when the group stopped first.
    bool admit(std::uint64_t turn, std::uint64_t cost);
    void release(std::uint64_t cost);
    // Drops what waits, releasing the batches that wait for it.
    void drop_waiting();

    CaptureIndex& m_index;
    base::TaskGroup& m_jobs;
    base::Sleeper m_running_group; // false once the group stopped
    base::Waiter m_wait;
    IndexLimits m_limits;
    std::mutex m_mutex;
    std::deque<Entry> m_waiting;
    std::set<std::string> m_waiting_paths;
    std::multiset<std::string> m_in_hand;
    unsigned m_workers = 0;
    std::uint64_t m_turns_given = 0; // under m_mutex
    // Taken by the group's waits, under the group's lock: atomics, not m_mutex.
    std::atomic<std::uint64_t> m_next_turn { 0 };
    std::atomic<std::uint64_t> m_reserved_bytes { 0 };
};

}
