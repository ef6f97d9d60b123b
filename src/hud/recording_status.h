#pragma once

// The recorder's status record the pages poll: what is under way, how long
// it has run without its pauses, how much it wrote and how much room is
// left, and the sound flags and meters. Any thread; never fails.

#include "commands/records.generated.h"
#include "hud/audio_levels.h"

#include <chrono>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::hud {

// The recorder's side, read once per poll.
struct RecorderSnapshot {
    struct Session {
        std::filesystem::path output;
        std::optional<std::filesystem::path> parts_folder;
        std::optional<std::filesystem::path> mic_sidecar;
        std::chrono::steady_clock::time_point started;
        std::chrono::steady_clock::duration paused_total {};
        std::optional<std::chrono::steady_clock::time_point> pause_started;
        bool paused = false;
        bool replay = false;
        bool saving = false;
        bool following = false;
        bool window = false;
        int window_notice = 0; // 1 "window-border", 2 "window-fallback"
    };
    std::optional<Session> session;
    bool standby = false;
    bool countdown = false;
    std::optional<std::chrono::steady_clock::time_point> countdown_deadline;
};

class RecordingStatusReader {
public:
    // The record for `recorder` at `now`. Sizes are read from the disk at
    // most every 0.9 s per output path; polls between reuse them.
    commands::RecordingStatus read(
        const RecorderSnapshot& recorder, const AudioState& audio, std::chrono::steady_clock::time_point now);

private:
    struct Sizes {
        std::filesystem::path output;
        std::chrono::steady_clock::time_point taken;
        std::uint64_t bytes = 0;
        std::optional<std::uint64_t> free_mb;
    };
    Sizes sizes_of(const RecorderSnapshot::Session& session, std::chrono::steady_clock::time_point now);

    std::mutex m_mutex;
    std::optional<Sizes> m_cache;
};

}
