#pragma once

// Captures are never removed outright: they go to the desktop's trash, and a
// delete can be undone. Each delete remembers the trash items it made itself
// under a batch id (the last 50, in memory), so an undo brings back exactly
// those items and never an older one deleted from the same path.

#include "commands/records.generated.h"
#include "library/library.h"
#include "platform/recycle_bin.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::library {

using commands::DeleteResult;

class TrashBatches {
public:
    // `bin` must outlive the batches; `sleep` waits between attempts.
    TrashBatches(platform::RecycleBin& bin, std::function<void(std::chrono::milliseconds)> sleep);

    // Puts the paths that exist into the trash, with up to five attempts
    // (120 ms × k apart), forgets their index rows and bumps the revision.
    // Paths outside the library are refused before anything is touched.
    std::expected<DeleteResult, std::string> delete_paths(Library& library, const std::vector<std::string>& paths);
    // Brings batch `id` back, with up to three attempts (150 ms × k apart);
    // an item whose path is taken now stays in the trash. When every attempt
    // fails the batch is kept for another try and the last failure is the
    // error. An unknown id or 0 succeeds and does nothing.
    std::expected<void, std::string> restore(Library& library, std::uint64_t id);

    std::size_t held() const;

private:
    platform::RecycleBin& m_bin;
    std::function<void(std::chrono::milliseconds)> m_sleep;
    std::atomic<std::uint64_t> m_next_id { 1 };
    mutable std::mutex m_mutex;
    std::map<std::uint64_t, std::vector<platform::TrashItem>> m_batches;
};

}
