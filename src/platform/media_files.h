#pragma once

// Reading and writing media files for the video engine: what a file holds,
// its compressed packets, its video decoded to BGRA frames and its sound
// decoded to 16-bit frames, and an MP4 written from copied packets and
// encoded sound. Times are in 100-ns ticks on the file's own timeline.
//
// Error texts of this layer end with the library's code in parentheses,
// "0x" and eight upper-case hexadecimal digits ("Invalid data found when
// processing input (0xBEBBB1B7)"), so a caller can tell a missing file from
// a damaged one with `media_fault`.
//
// Each object is used by one thread at a time; separate objects are
// independent. Every call blocks the caller (disk and codec work).

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform {

// What a media error code means to the user.
enum class MediaFault {
    none, // any other code
    missing,
    in_use,
    no_permission,
    unsupported, // no demuxer, decoder or stream the program can read
    damaged,
};

MediaFault media_fault(std::uint32_t code);

enum class MediaKind {
    other,
    video,
    audio,
};

// The error of asking for a stream the file lacks ("no video stream (0x…)"),
// an `unsupported` fault.
std::string missing_stream_text(MediaKind kind);

struct MediaStream {
    int index = -1;
    MediaKind kind = MediaKind::other;
    std::string codec; // the codec's short name: "h264", "aac"
    // Storable in MP4 unchanged: H.264, H.265 or MPEG-4 Part 2 video, AAC
    // or MP3 sound.
    bool mp4_copyable = false;
    std::uint32_t width = 0; // video
    std::uint32_t height = 0;
    double stated_fps = 0; // video: the rate the file states; 0 when none
    std::uint32_t sample_rate = 0; // sound; 0 when not stated
    std::uint32_t channels = 0;
};

// One compressed packet as read; its payload is the library's, shared.
struct MediaPacket {
    int stream = -1;
    std::optional<std::int64_t> pts;
    std::optional<std::int64_t> dts;
    std::int64_t duration = 0;
    bool keyframe = false;
    std::size_t size = 0;
    std::shared_ptr<void> payload;
};

// A file's streams and packets, read without decoding.
class MediaInput {
public:
    virtual ~MediaInput() = default;
    virtual const std::vector<MediaStream>& streams() const = 0;
    // The duration the file declares; 0 when it declares none.
    virtual std::int64_t duration() const = 0;
    // From now on reads only these streams (every stream at opening).
    virtual void select(const std::vector<int>& streams) = 0;
    // Moves to the keyframe at or before `at` of the first selected video
    // stream (or of the file); reading goes on from there.
    virtual std::expected<void, std::string> seek(std::int64_t at) = 0;
    // The next packet of a selected stream in the file's order; none at the
    // end. A damaged stretch of the file ends it.
    virtual std::expected<std::optional<MediaPacket>, std::string> read() = 0;
};

std::expected<std::unique_ptr<MediaInput>, std::string> open_media_input(const std::filesystem::path& path);

// The first video stream decoded, one frame at a time.
class VideoFrameReader {
public:
    enum class Slot {
        current, // the frame `next` decoded last
        held, // the frame `hold` kept
    };
    virtual ~VideoFrameReader() = default;
    // The decoded frames' size.
    virtual std::uint32_t width() const = 0;
    virtual std::uint32_t height() const = 0;
    // The duration the file declares; 0 when it declares none.
    virtual std::int64_t duration() const = 0;
    // Moves to the keyframe at or before `at`; decoding goes on from there.
    virtual std::expected<void, std::string> seek(std::int64_t at) = 0;
    // Decodes the next frame and answers its time; none at the end.
    virtual std::expected<std::optional<std::int64_t>, std::string> next() = 0;
    // Keeps the current frame aside: the picture still shown at a later time.
    virtual void hold() = 0;
    // A frame as BGRA, rows packed top-down, scaled (bilinear) to
    // `width` x `height` when that differs from the decoded size; the fourth
    // byte is 255. `into` holds width x height x 4 bytes. Fails when the slot
    // holds no frame.
    virtual std::expected<void, std::string> copy(
        Slot slot, std::span<std::uint8_t> into, std::uint32_t width, std::uint32_t height) = 0;
};

std::expected<std::unique_ptr<VideoFrameReader>, std::string> open_video_frames(const std::filesystem::path& path);

// One audio stream decoded to interleaved 16-bit frames at a chosen rate and
// channel count.
struct PcmChunk {
    std::int64_t time = 0; // of the chunk's first frame
    std::vector<std::int16_t> samples;
};

class PcmTrackReader {
public:
    virtual ~PcmTrackReader() = default;
    // Moves to `at`; the chunks that follow may begin a little before it.
    virtual std::expected<void, std::string> seek(std::int64_t at) = 0;
    // The next decoded chunk; none at the stream's end.
    virtual std::expected<std::optional<PcmChunk>, std::string> read() = 0;
};

// `stream`: the file's stream index of an audio stream.
std::expected<std::unique_ptr<PcmTrackReader>, std::string> open_pcm_track(
    const std::filesystem::path& path, int stream, std::uint32_t rate, std::uint32_t channels);

// H.264 frames made to stand in front of a copied H.264 stream in one track:
// the frames of a cut from its asked start to the stream's next keyframe,
// after which the stream's own packets follow. Same size, profile and level
// as the stream, parameter sets of their own kept beside the stream's.
class HeadEncoder {
public:
    virtual ~HeadEncoder() = default;
    // A frame of the stream's size (BGRA, rows packed) at `time`, a keyframe
    // when asked (the first of each run of frames); the packets ready so
    // far, in decoding order.
    virtual std::expected<std::vector<MediaPacket>, std::string> encode(
        std::span<const std::uint8_t> bgra, std::int64_t time, bool keyframe) = 0;
    // The packets still held.
    virtual std::expected<std::vector<MediaPacket>, std::string> finish() = 0;
};

// Fails when the stream is not H.264 such frames can join (8-bit 4:2:0 of an
// even size, 4-byte NAL lengths) or the encoder cannot open.
std::expected<std::unique_ptr<HeadEncoder>, std::string> open_head_encoder(
    const MediaInput& input, int stream, std::uint32_t fps);

// An MP4 written from copied packets and from sound encoded as AAC.
class MediaOutput {
public:
    virtual ~MediaOutput() = default;
    // A stream that takes `input`'s stream `stream` unchanged; its index.
    // With `head`, its track also takes that encoder's packets.
    virtual std::expected<int, std::string> add_copy(const MediaInput& input, int stream, const HeadEncoder* head = nullptr) = 0;
    // A stream encoded from 16-bit frames (AAC, 128 kbit/s mono, 192 stereo).
    virtual std::expected<int, std::string> add_aac(std::uint32_t rate, std::uint32_t channels) = 0;
    // Creates the file; after it no stream may be added.
    virtual std::expected<void, std::string> begin() = 0;
    // A packet of a copied stream at new times (`dts` at most `pts`).
    virtual std::expected<void, std::string> write(
        int stream, const MediaPacket& packet, std::int64_t pts, std::int64_t dts) = 0;
    // Interleaved frames for an AAC stream beginning at `time`: frames that
    // follow the last ones within a millisecond go on from them, a gap is
    // filled with silence, an overlap dropped.
    virtual std::expected<void, std::string> write_pcm(int stream, std::span<const std::int16_t> samples, std::int64_t time)
        = 0;
    // Drains the encoders and completes the file. Once.
    virtual std::expected<void, std::string> finish() = 0;
};

std::expected<std::unique_ptr<MediaOutput>, std::string> open_media_output(const std::filesystem::path& path);

}
