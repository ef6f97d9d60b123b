#pragma once

// The writer of one recording: BGRA frames with their recording-time stamps
// and the sound queued beside them become MP4 parts in the work folder, one
// MP4, one animated GIF or one animated WebP. It has no thread of its own:
// the capture's writing thread calls it for every frame, and the capture
// thread finishes it at the end.
// Sound is pushed by the audio feed's thread into the AudioQueue, which the
// writer empties at every frame.

#include "platform/video_encoder.h"
#include "recorder/audio_feed.h"
#include "recorder/part_files.h"
#include "recorder/part_rotation.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace orvane::recorder {

namespace fs = std::filesystem;

// 100-ns ticks of recording time (capture clock minus time spent paused).
inline constexpr std::int64_t ticks_per_ms = 10'000;
inline constexpr std::int64_t ticks_per_second = 10'000'000;

// The recording time, in microseconds, that a recording's sound starts at
// in its file: half a frame interval before its first frame's instant. A
// frame grabbed at t shows what changed at any moment of the interval before
// t, half an interval early on average, so a picture placed at its grab's
// instant fell 0 to 1 interval behind the sound heard with it, as the frame
// grid happened to fall against the change. Laid half an interval later,
// the sound lands within half an interval of its picture either way.
std::int64_t sound_origin_us(std::int64_t first_frame_us, std::uint32_t frame_rate);

enum class OutputKind {
    none,
    mp4_parts,
    mp4,
    gif,
    webp,
    packets, // H.264 packets handed to a sink, no file (the replay buffer)
};

// Chunks of sound stamped in recording time (microseconds), kept below a
// bound by dropping the oldest. Any thread.
class AudioQueue {
public:
    static constexpr std::size_t max_chunks = 12'000;
    struct Chunk {
        std::int64_t at_us = 0;
        std::vector<float> samples;
    };
    void push(Chunk chunk);
    std::optional<Chunk> pop();
    // Drops the chunks whose sound ends by `at_us` (`frames_per_second`
    // frames of `channels` samples a second); the count dropped.
    std::size_t drop_before(std::int64_t at_us, std::uint32_t frames_per_second, std::uint32_t channels);

private:
    std::mutex m_mutex;
    std::deque<Chunk> m_chunks;
};

struct WriterConfig {
    fs::path output_path;
    std::string extension; // "mp4", "gif" or "webp"
    std::optional<fs::path> work_folder; // MP4 parts go here
    std::optional<platform::VideoPacketSink> packets; // set: no file, the packets go here
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t frame_rate = 30;
    std::uint32_t bit_rate = 8'000'000;
    std::shared_ptr<AudioQueue> audio; // null: no sound track
    std::uint32_t sample_rate_hz = 48000;
    std::uint32_t channels = 2;
    // MP4 parts move on to the next part every this many ticks (0: never by
    // time) or when `rotation` asks; a replay keeps its newest parts only.
    std::int64_t part_length_ticks = 0;
    std::uint32_t replay_parts_keep = 0;
    std::shared_ptr<RotationControl> rotation; // null: a control of its own
    OpenPart open_part; // empty: the platform's encoder
    // The recorder's part slots and closings; null: parts are closed alone.
    std::shared_ptr<PartBook> parts;
};

OutputKind output_kind(const WriterConfig& config);

// One animated-image file written frame by frame (GIF, WebP).
class AnimationFile {
public:
    virtual ~AnimationFile() = default;
    // A frame of the writer's size at `ts` ticks; may skip it to hold the
    // file's frame-rate limit.
    virtual std::expected<void, std::string> write(std::span<const std::uint8_t> bgra, std::int64_t ts) = 0;
    // Completes the file; `end_ts` is when the recording ended.
    virtual std::expected<void, std::string> finish(std::int64_t end_ts) = 0;
    // The file reached its format's size limit; later frames are dropped.
    virtual bool full() const { return false; }
    // The frames the file holds whole so far (after a failed write, those
    // before it).
    virtual std::uint64_t whole_frames() const = 0;
};

class Mp4Sink;

class RecordingWriter {
public:
    // Opens the first part, the MP4, GIF or WebP file of `config`. Fails with
    // "encoder init: ...", "gif create: ..." or "webp create: ...".
    static std::expected<std::unique_ptr<RecordingWriter>, std::string> open(const WriterConfig& config);
    ~RecordingWriter();

    // One frame of width x height BGRA pixels, rows without gaps, at `ts`
    // ticks (increasing). An error leaves the writer usable. After finish()
    // every call succeeds and does nothing.
    std::expected<void, std::string> write(std::span<const std::uint8_t> bgra, std::int64_t ts);
    // Completes the file (the last part, for parts, within 60 s). Once; later
    // calls succeed. A part that does not close fails with "finish failed",
    // one still closing at the limit with "finish did not return".
    std::expected<void, std::string> finish();

    // Until a next part being opened, if any, has its writer: the frame
    // after it is then the one that swaps.
    void wait_for_next_part() const;

    std::uint64_t frames_sent() const { return m_frames_sent; }
    // After finish(): the frames the GIF or WebP file holds whole, which a
    // failed write may have left fewer than those sent.
    std::uint64_t frames_kept() const { return m_frames_kept; }
    bool full() const;
    const WriterConfig& config() const { return m_config; }

private:
    explicit RecordingWriter(WriterConfig config);
    std::expected<void, std::string> send_audio();
    // At a rotation, before the swap: the ending part gets its queued sound
    // and its full note.
    void hand_over_part();

    WriterConfig m_config;
    OutputKind m_kind = OutputKind::none;
    std::unique_ptr<Mp4Sink> m_mp4;
    std::unique_ptr<AnimationFile> m_animation;
    std::unique_ptr<PartRotation> m_rotation;
    std::optional<std::int64_t> m_first_ts;
    std::int64_t m_last_ts = 0;
    std::uint64_t m_frames_sent = 0;
    std::uint64_t m_frames_kept = 0;
    bool m_finished = false;
    std::uint32_t m_part_index = 0; // the part being written; 0: no parts
};

}
