#pragma once

// Encoded video and sound as packets: read from a file's first video and
// audio streams, and written into an MP4 without decoding, for the replay
// buffer's saves.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// One encoded packet of either stream; every sound packet is a keyframe.
struct VideoPacket {
    std::int64_t pts_us = 0;
    std::int64_t dts_us = 0;
    std::int64_t duration_us = 0;
    bool keyframe = false;
    std::vector<std::uint8_t> data;
};

// What a muxer needs to know of the stream besides its packets.
struct VideoStreamInfo {
    std::string codec; // the codec's short name, "h264"
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> extradata; // the decoder's set-up (SPS/PPS for H.264)
};

// The sound beside the video: AAC frames.
struct AudioStreamInfo {
    std::string codec = "aac";
    int sample_rate = 48000;
    int channels = 2;
    int frame_size = 1024; // samples a packet
    std::vector<std::uint8_t> extradata; // the decoder's set-up (AudioSpecificConfig)
};

struct AudioTrack {
    AudioStreamInfo info;
    // In decoding order, on the video's clock: the first may begin before
    // the video's first packet (an encoder's priming, a cut mid-frame),
    // which the file trims away.
    std::vector<VideoPacket> packets;
};

struct VideoPacketFile {
    VideoStreamInfo info;
    std::vector<VideoPacket> packets; // in decoding order
    std::optional<AudioTrack> audio; // the first audio stream, if any
};

// The first video stream's packets. Fails with the demuxer's text. Blocks
// the caller; any thread.
std::expected<VideoPacketFile, std::string> read_video_packets(const std::filesystem::path& path);

// Writes `packets` (decoding order; their times are moved so the first
// packet's decoding time is 0) and, when given, the sound's packets moved by
// the same amount, into an MP4 at `path`, through a temporary sibling renamed
// at the end, so a failure leaves no partial file. Fails with
// "mux: {reason}". Blocks the caller; any thread.
std::expected<void, std::string> write_video_packets(const std::filesystem::path& path, const VideoStreamInfo& info,
    const std::vector<VideoPacket>& packets, const AudioTrack* audio = nullptr);

}
