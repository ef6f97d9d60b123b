#pragma once

// The run marker: a file that exists exactly while the system runs. Written
// at start, removed at the end of a clean exit, so finding it at start means
// the previous run never reached the end of its exit sequence.

#include "platform/clock.h"
#include "platform/folders.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::app {

inline constexpr std::string_view run_marker_file = "run-marker";

// "run-marker" in the roaming data folder, or nothing when that folder is unknown.
std::optional<std::filesystem::path> run_marker_path(const platform::Folders& folders);

// RFC 3339 local time with seconds and the local UTC offset, e.g.
// "2026-12-15T05:01:02+09:00". Pure apart from the time zone.
std::string rfc3339_local(std::chrono::system_clock::time_point when);

// Process-wide record of how the previous run ended; set once at start.
class RunMarker {
public:
    // Sets `previous_run_unclean` when the marker already exists, creates
    // its folder and writes the current local time into it. Every file
    // failure is ignored (diagnostics only). Nothing happens without a path.
    void write(const std::optional<std::filesystem::path>& path, const platform::Clock& clock);
    // Deletes the marker; every failure (a missing file included) is ignored.
    static void remove(const std::optional<std::filesystem::path>& path);

    bool previous_run_unclean() const { return m_previous_run_unclean.load(); }

private:
    std::atomic<bool> m_previous_run_unclean = false;
};

}
