#pragma once

// What the video engine's tests share: file checks, bounded waits, media
// fixtures made with ffmpeg's generators and read back with ffprobe.

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

namespace orvane::testing {

// Whether anything (a file, a folder, a dangling link) is at `path`.
inline bool on_disk(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

// Polls `condition` every 5 ms for at most `bound`.
inline bool eventually(const std::function<bool()>& condition,
    std::chrono::milliseconds bound = std::chrono::milliseconds(5000))
{
    auto until = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}
