#pragma once

// What the recorder's tests share: ffprobe's view of a file, a sound feed
// playing a generated tone, and synthetic frames.

#include "recorder/audio_feed.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace orvane::testing {

// ffprobe's streams and format of `path` (-show_streams -show_format), or a
// null value when ffprobe cannot read it. With `packets`, the packets too.
nlohmann::json probe(const std::filesystem::path& path, bool packets = false);
// The first stream of `type` ("video", "audio") in a probe, or null.
const nlohmann::json* stream_of(const nlohmann::json& probed, const std::string& type);
// A "N/D" rational of ffprobe as a number.
double rational(const nlohmann::json& text);
// The presentation times, in seconds, of the video packets of a probe.
std::vector<double> video_packet_times(const nlohmann::json& probed);

// Stereo 48 kHz chunks of 10 ms of a 440 Hz tone, stamped on the monotonic
// clock, from a thread of its own. With two tracks, each chunk is followed
// by one of a 1000 Hz tone on track 1 (a microphone kept apart).
class ToneFeed final : public recorder::AudioFeed {
public:
    explicit ToneFeed(int tracks = 1)
        : m_tracks(tracks)
    {
    }
    ~ToneFeed() override { stop(); }
    std::expected<void, std::string> start(std::function<void(recorder::AudioChunk&&)> on_chunk) override;
    void stop() override;
    int track_count() const override { return m_tracks; }
    std::uint64_t chunks() const { return m_chunks.load(); }

private:
    int m_tracks = 1;
    std::atomic<bool> m_stop { false };
    std::atomic<std::uint64_t> m_chunks { 0 };
    std::thread m_thread;
};

// A full disk, as a limit on the size of the files this process writes
// (set and put back here, and needing no rights).
class FileSizeLimit {
public:
    explicit FileSizeLimit(std::uint64_t bytes);
    ~FileSizeLimit();
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    std::uint64_t m_before_bytes = 0;
};

// A width x height BGRA frame filled with one colour (alpha 255).
std::vector<std::uint8_t> solid_frame(std::uint32_t width, std::uint32_t height, std::uint8_t b, std::uint8_t g, std::uint8_t r);

// A short MP4 like a recording's part: `frames` 64x64 frames at 10 fps,
// with a 440 Hz tone at 0.3 when `sound`.
void write_mp4(const std::filesystem::path& path, int frames, bool sound = true);
// A sound-only file like a microphone sidecar: `seconds` of a tone at 0.3.
void write_mic(const std::filesystem::path& path, int seconds, double hz = 1000.0);
// The interleaved 48 kHz stereo samples of `file`'s audio stream `index`
// (the n-th audio stream), decoded by ffmpeg; empty when it cannot. With
// `on_timeline`, from time 0 with a gap between packets heard as silence.
std::vector<std::int16_t> decoded_audio(const std::filesystem::path& file, int index, bool on_timeline = false);
// The strength of `hz` in `samples` (left channel) between `from` and `to`
// seconds: the amplitude of that sine in the window.
double tone_level(const std::vector<std::int16_t>& samples, double hz, double from, double to);
// The same, judged in 100 ms pieces of the window: the median piece's level
// (the tone is there through most of the window, whatever a short hole or a
// jump of its phase does to one long sum) and the strongest piece's (the
// tone is heard nowhere in the window when this is low).
double tone_level_throughout(const std::vector<std::int16_t>& samples, double hz, double from, double to);
double tone_level_anywhere(const std::vector<std::int16_t>& samples, double hz, double from, double to);

// The frame count and the per-frame delays (hundredths) of a GIF; no frames
// when it does not decode whole.
struct GifFacts {
    int width = 0, height = 0;
    std::vector<int> delays;
    bool loop_extension = false;
    std::vector<int> frame_areas; // each frame's stored rectangle, in pixels
};
GifFacts read_gif(const std::filesystem::path& path);
// Each frame's end time (ms) of an animated WebP as libwebp's decoder sees
// them; none when it does not decode.
std::vector<int> webp_timestamps(const std::filesystem::path& path);

// Runs `command` through the shell; its exit status.
int run_command(const std::string& command);

}
