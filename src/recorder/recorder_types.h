#pragma once

// The records that cross the recorder's face: what a running session shows
// of itself, the microphone's work the audio subsystem hands a recording's
// save, and the time text recordings are named by. Records only; the
// recorder's classes stay inside.

#include "platform/geometry.h"
#include "platform/mic_mix.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace orvane::recorder {

namespace fs = std::filesystem;

// The local time as recordings and replays are named by: "%Y%m%d_%H%M%S".
std::string local_time_text();

// What a running session shows of itself (the status record, the HUD).
struct SessionView {
    fs::path output; // empty for the replay buffer
    platform::ScreenRect area; // desktop pixels
    std::chrono::steady_clock::time_point started;
    std::chrono::microseconds paused_total {};
    std::optional<std::chrono::steady_clock::time_point> pause_started;
    bool paused = false;
    bool replay = false;
    bool window = false;
    // Where the parts and the microphone's own file are written, whose sizes
    // are the recording's so far; none for an animated image (its output is
    // written as it goes) and the replay buffer.
    std::optional<fs::path> parts_folder;
    std::optional<fs::path> mic_sidecar;
    // The area moves with a window now.
    bool following = false;
    // 2: the window asked for could not be recorded alone and the area
    // follows it instead ("window-fallback"); 0 otherwise.
    int window_notice = 0;
};

// The microphone's work at a join, from the audio subsystem: its mix into the
// joined file, keeping it beside the recording, and tidying its sidecar once
// the recording is in place. An empty member: that work is not done (a
// sidecar then stays where it is).
struct MicWork {
    // Writes `output` from the recording and the microphone; the layout
    // label ("mix+sys+mic", "sys+mic") or the failure's text.
    std::function<std::expected<std::string, std::string>(
        const fs::path& recording, const fs::path& mic, const fs::path& output, const platform::MixProgress& progress)>
        mix;
    // Where the microphone ends up beside `recording` (a "-mic.m4a" name, or
    // the sidecar itself when it is unreadable or cannot move).
    std::function<fs::path(const fs::path& recording, const fs::path& sidecar)> keep;
    // The first free "-mic.m4a" name beside `recording`.
    std::function<fs::path(const fs::path& recording)> keep_name;
    // After `recording` was placed: the sidecar deleted when merged, else
    // kept beside it; where it was kept.
    std::function<std::optional<fs::path>(const fs::path& recording, const std::optional<fs::path>& sidecar, bool merged)>
        finish;
    // Whether a file holds readable sound.
    std::function<std::expected<void, std::string>(const fs::path& file)> probe;
};

}
