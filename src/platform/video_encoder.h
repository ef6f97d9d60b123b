#pragma once

// MP4 files for recordings: H.264 video from BGRA frames and AAC sound from
// interleaved float PCM.
//
// An encoder is used by one thread at a time (the recording's capture
// thread); separate encoders are independent.

#include "platform/video_packets.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform {

struct Mp4AudioSettings {
    std::uint32_t sample_rate_hz = 48000;
    std::uint32_t channels = 2;
    std::uint32_t bit_rate = 192'000;
};

// How the MP4 is laid out: in half-second fragments, each complete on disk
// as soon as it is written (a recording cut off by a crash stays readable),
// or with one index written at the end (a file made from start to finish).
enum class Mp4Layout {
    fragmented,
    indexed,
};

struct Mp4Settings {
    std::uint32_t width = 0; // even
    std::uint32_t height = 0; // even
    std::uint32_t frame_rate = 30;
    // The ceiling of the video's bit rate; the quality target is `crf`.
    std::uint32_t bit_rate = 8'000'000;
    // Screen content keeps its sharpness at CRF 23 with the "veryfast" preset
    // at about 1.5 times the speed of "medium".
    std::string preset = "veryfast";
    std::uint32_t crf = 23;
    // Absent: the file has no sound track.
    std::optional<Mp4AudioSettings> audio;
    Mp4Layout layout = Mp4Layout::fragmented;
};

class Mp4Encoder {
public:
    virtual ~Mp4Encoder() = default;
    // One frame of width x height BGRA pixels, rows `row_pitch` bytes apart,
    // top row first, at `pts_100ns` (increasing; the file's timeline starts
    // at the first frame). Fails with the encoder's text; the encoder stays
    // usable for the next frame.
    virtual std::expected<void, std::string> write_video(
        std::span<const std::uint8_t> bgra, std::size_t row_pitch, std::int64_t pts_100ns)
        = 0;
    // Interleaved samples in [-1, 1], `channels` values a frame, following
    // the samples handed before (the sound's own clock counts them).
    virtual std::expected<void, std::string> write_audio(std::span<const float> samples) = 0;
    // Audio frames handed so far.
    virtual std::uint64_t audio_frames() const = 0;
    // Drains the encoders and completes the file. Once; later calls fail.
    virtual std::expected<void, std::string> finish() = 0;
};

// A new file at `path` (replaced when it exists). Fails with the library's
// text when the codec is missing or the file cannot be made.
std::expected<std::unique_ptr<Mp4Encoder>, std::string> open_mp4_encoder(
    const std::filesystem::path& path, const Mp4Settings& settings);

// A sound-only file at `path` (AAC in fragmented MP4, replaced when it
// exists): write_video fails, write_audio and finish work as above.
std::expected<std::unique_ptr<Mp4Encoder>, std::string> open_m4a_encoder(
    const std::filesystem::path& path, const Mp4AudioSettings& audio);

// Where an encoder without a file hands its streams: each stream's
// description once, while it opens (the video's first), then every packet in
// decoding order, on the thread that writes the frames and the sound. The
// sound's times count from the first frame, as they would in a file.
struct VideoPacketSink {
    std::function<void(const VideoStreamInfo&)> stream;
    std::function<void(VideoPacket)> packet;
    std::function<void(const AudioStreamInfo&)> audio_stream;
    std::function<void(VideoPacket)> audio_packet;
};

// An H.264 encoder of `settings` that writes no file: its packets, and the
// AAC packets of the sound when `settings.audio` asks for it, go to `sink`
// (the replay buffer keeps them in memory). Fails as open_mp4_encoder does.
std::expected<std::unique_ptr<Mp4Encoder>, std::string> open_h264_packet_encoder(
    const Mp4Settings& settings, VideoPacketSink sink);

// Whether H.264 encoding is available (the x264 encoder is present).
bool h264_encoder_available();

// Whether `path` opens as a media file with at least one stream and a
// positive duration; the duration in milliseconds.
std::expected<std::int64_t, std::string> playable_duration_ms(const std::filesystem::path& path);

}
