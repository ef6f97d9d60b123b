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

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orvane::testing {

// A generated clip: testsrc2 with the frame's number drawn as 16 bits in
// its top band (block i white when bit i is set), and a sine tone.
struct Clip {
    double seconds = 4;
    int fps = 30;
    int width = 320;
    int height = 240;
    int gop = 30; // frames between keyframes
    int bframes = 0;
    bool sound = true;
    int tone_hz = 440;
    std::string extension = "mp4"; // or "mkv"
    std::string video_codec = "libx264"; // or "mpeg4", "libvpx"
    // Like the recorder's own files: a frame only when the screen changed
    // (here three frames at the start of every second).
    bool sparse = false;
    // More audio tracks after the first (tones 660, 880, ... Hz).
    int extra_tracks = 0;
    // The whole tone starts silent and sounds from this time on (seconds).
    std::optional<double> tone_from;
};

// Writes `clip` as `name` + "." + its extension into `folder` with ffmpeg;
// the path. Fails the test (and returns an empty path) when ffmpeg fails.
std::filesystem::path make_clip(const std::filesystem::path& folder, const std::string& name, const Clip& clip);

// Runs ffmpeg with `arguments` (quiet, overwriting); whether it succeeded.
bool run_ffmpeg(const std::string& arguments);

// The counter drawn into a BGRA frame of `width` x `height`.
int frame_number(const std::vector<std::uint8_t>& bgra, int width, int height);

// ffprobe's packets of stream `index` of `path`: (pts, dts, flags) in decode
// order, times in seconds.
struct ProbedPacket {
    double pts = 0;
    double dts = 0;
    double duration = 0;
    bool keyframe = false;
    std::string payload_hash; // ffprobe's hash of the data
};
std::vector<ProbedPacket> probed_packets(const std::filesystem::path& path, int index);
// The number of streams of `type` ("video", "audio") in `path`.
int stream_count(const std::filesystem::path& path, const std::string& type);
// ffprobe's duration of the file in seconds (0 when it cannot read it).
double probed_duration(const std::filesystem::path& path);

// When the first audio stream of `path` first rises above a tenth of full
// scale, in seconds from the file's start (decoded by ffmpeg); -1 for never.
double tone_onset_seconds(const std::filesystem::path& path);

// The frames of `path`'s first video stream decoded by ffmpeg, each's
// counter, in presentation order (at most `limit`).
std::vector<int> decoded_counters(const std::filesystem::path& path, int width, int height, int limit = 100000);

}
