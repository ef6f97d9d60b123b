#pragma once

// Small questions about a video file, each answered on a media worker: its
// size, length, frame rate and audio tracks; the real end of its video; the
// end of its sound; whether it yields a frame at all. The editor's probe
// goes through a one-file cache and turns a failure into the user's words.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

struct VideoProbe {
    std::uint32_t width = 0; // of the decoded frames
    std::uint32_t height = 0;
    std::uint64_t duration_ms = 0; // 0 when the file states none
    double fps = 0; // the stated rate, or the measured one where that is missing or off by more than 5 %
    std::uint32_t audio_tracks = 0;
    bool operator==(const VideoProbe&) const = default;
};

// The frame rate of presentation times (100-ns ticks, in any order): 10^7
// over the median step between the sorted, distinct times; none with fewer
// than 4 times or no step.
std::optional<double> measured_fps(std::vector<std::int64_t> times);
// The rate a probe reports: `measured` when it is at least 1 and `stated`
// is not positive or differs from it by more than 5 % of it (a line on
// stderr says so), else `stated`.
double settled_fps(double stated, std::optional<double> measured);

// Fails with the platform's text (ending in its code).
std::expected<VideoProbe, std::string> probe_video(const fs::path& path);
// The rate from the first 48 packets of the first video stream; none when
// that cannot be read.
std::optional<double> measure_fps(const fs::path& path);
// Whether the first video stream yields a packet within 8 reads; the
// platform's text when it cannot be read (an audio-only file).
std::expected<bool, std::string> has_video_frame(const fs::path& path);
// The real end (time plus duration of the last packet) of the first video
// stream in 100-ns ticks: only the last two seconds are read when the file
// declares more than three. None on any failure.
std::optional<std::int64_t> video_end_time(const fs::path& path);
// The end of the first audio stream in ms; "音声のサンプルがありません" when it
// holds no packet, the platform's text when there is none.
std::expected<std::uint64_t, std::string> probe_audio(const fs::path& path);

// One probed file remembered: a second probe of the same unchanged file (its
// path, size and modification time) is a metadata read. Any thread; the lock
// is never held while probing.
class ProbeCache {
public:
    // (probe, whether it came from the cache), or the user's text for a video
    // that cannot be opened, in the language asked. Logs one line a call.
    std::expected<std::pair<VideoProbe, bool>, std::string> probe(const fs::path& path, bool english);

private:
    struct Entry {
        std::string path;
        std::uintmax_t size = 0;
        std::optional<fs::file_time_type> modified;
        VideoProbe probe;
    };
    std::mutex m_mutex;
    std::optional<Entry> m_entry;
};

}
