#pragma once

// The threads that index saved files: paths wait in one queue and at most
// `max_workers` threads ("ov-index", jobs of the library's TaskGroup) take
// them one at a time, so an import of hundreds of files holds a handful of
// threads and a handful of decodes (each within the decoders' limit) instead
// of one of each per file. A worker starts when a path arrives and none is
// free, and ends when the queue is empty. When the group stops, the file in
// hand stops being recognised (within a line's reading), nothing is written
// for it, and what still waits is dropped. When the last worker ends with
// nothing waiting, the recogniser is told to rest (its models go).

#include "base/threads.h"
#include "library/index.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::library {

// The number of cores this process may run on, at least 1, and at most two:
// each recognition in flight holds 10-25 MB beside the models (see the
// source).
unsigned default_index_workers();

class IndexPool {
public:
    // `index` and `jobs` must outlive the pool; the library stops and waits
    // for its group before either goes.
    IndexPool(CaptureIndex& index, base::TaskGroup& jobs, unsigned max_workers = default_index_workers());
    IndexPool(const IndexPool&) = delete;
    IndexPool& operator=(const IndexPool&) = delete;

    // Queues `path` for CaptureIndex::upsert; returns at once. Any thread.
    void add(std::string path);
    // Queues every path and returns when each has been indexed, or dropped
    // because the group stopped. Any thread but a worker's.
    void run(std::vector<std::string> paths);

private:
    struct Batch;
    struct Entry {
        std::string path;
        std::shared_ptr<Batch> batch; // null for a path from add()
    };
    struct Worker;

    void queue(std::vector<Entry> entries);
    void start_worker();
    void work();
    void worker_ended(bool ran);
    std::optional<Entry> next();
    // Drops what waits, releasing the batches that wait for it.
    void drop_waiting();

    CaptureIndex& m_index;
    base::TaskGroup& m_jobs;
    base::Sleeper m_running_group; // false once the group stopped
    unsigned m_max_workers;
    std::mutex m_mutex;
    std::deque<Entry> m_waiting;
    unsigned m_workers = 0;
};

}
