#pragma once

// What the recording's watchers and the status poll measure on disk.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane::recorder {

namespace fs = std::filesystem;

// `file`'s size (0 when it cannot be read) plus, with `folder`, the sizes of
// its entries named "*.mp4" in any letter case that are regular files once
// links are followed; a link whose target is missing and a folder count
// nothing. Never fails.
std::uint64_t recorded_bytes(const fs::path& file, const std::optional<fs::path>& folder);

// The whole MiB free to this user on `folder`'s volume; none when it cannot
// be read (a folder that does not exist).
std::optional<std::uint64_t> free_space_mb(const fs::path& folder);

// The file-growth rule of a running MP4 recording: its files must grow
// while frames are sent to the encoder. Fed one measure per look; one
// thread (the watcher).
class GrowthWatch {
public:
    explicit GrowthWatch(std::chrono::milliseconds stall_limit)
        : m_stall_limit(stall_limit)
    {
    }
    // True when the bytes have not grown for the stall limit although frames
    // were sent since they last grew.
    bool look(std::uint64_t bytes, std::uint64_t frames_sent, std::chrono::steady_clock::time_point now);
    // The longest span seen so far without growth while frames were sent.
    std::chrono::milliseconds longest_still() const { return m_longest; }

private:
    std::chrono::milliseconds m_stall_limit;
    bool m_started = false;
    std::uint64_t m_bytes = 0;
    std::uint64_t m_frames = 0;
    std::chrono::steady_clock::time_point m_grew_at;
    std::chrono::milliseconds m_longest {};
};

}
