#pragma once

// A recording whose parts could not be put in place at its stop (the save
// folder briefly unwritable, a file held open) is tried again from a thread
// of its own: every 60 s, 30 times, each try skipped while another save
// works on the same recording. Success runs the announcement once; a
// recording still not placed after the last try is left for the recovery
// at the next start.

#include "recorder/work_folder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::recorder {

// The recordings being saved, by marker path: two saves never work on one
// recording at once. Any thread.
class SaveJobs {
public:
    // Adds `marker`; false when it is listed already.
    bool try_mark(const fs::path& marker);
    void clear(const fs::path& marker);
    bool busy(const fs::path& marker) const;

private:
    mutable std::mutex m_mutex;
    std::vector<fs::path> m_markers;
};

// Whether the recording of `marker` waits for placement: the record reads,
// names a destination, is neither a replay's nor given up, and a part or
// the joined file is still in its work folder (beside the marker).
std::optional<Marker> pending_commit_marker(const fs::path& marker);

// When a recording whose save failed at its stop is tried again, by its
// marker: shortly (a pending commit), at the next start (a record the
// recovery will take up), or never (no record, or one marked unrecoverable
// or given up).
enum class SaveRetry { none, shortly, next_start };
SaveRetry failed_save_retry(const fs::path& marker);

struct PlaceLaterJob {
    RecordingPaths paths;
    std::shared_ptr<SaveJobs> jobs;
    // One try: the placed path or why it failed.
    std::function<std::expected<fs::path, std::string>(const RecordingPaths&)> place;
    // Runs once, on the thread, with the placed path.
    std::function<void(const fs::path&)> announce;
    std::uint32_t tries = 30;
    std::chrono::milliseconds interval = std::chrono::seconds(60);
    // Set to end the waits early (the program exits); the recovery of the
    // next start then places the recording.
    std::shared_ptr<std::atomic<bool>> cancel;
};

// The try loop, on the calling thread: waits, then tries, `tries` times.
// True when the recording was placed (by this loop).
bool place_later_thread(const PlaceLaterJob& job);

// Runs `place_later_thread` on a detached thread of its own.
void spawn_place_later(PlaceLaterJob job);

}
