#pragma once

// The replay buffer: the recording's encoded video packets of the last N
// seconds kept in memory with the sound's AAC packets beside them, and the
// save that writes both to a file starting on a keyframe, so the saved replay
// lasts between N and N plus one keyframe interval, its sound as long as its
// picture. Any thread; pushes and saves may run at the same time.

#include "platform/video_packets.h"
#include "shell/taskbar_progress.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::hud {

// The refusal of a save with nothing to save yet.
inline constexpr const char* nothing_to_save = "まだ保存できる長さがありません";

// Seconds asked for, clamped to 10..300.
std::chrono::seconds replay_length(std::uint32_t setting_seconds);

// What a save writes: the video from its keyframe on, and the sound that
// plays beside it (empty without sound).
struct ReplaySnapshot {
    std::vector<platform::VideoPacket> video;
    std::vector<platform::VideoPacket> audio;
};

class ReplayRing {
public:
    explicit ReplayRing(platform::VideoStreamInfo info, std::chrono::microseconds keep);

    // Appends a packet in decoding order and drops what no save can need any
    // more: everything before the newest keyframe that still leaves `keep`
    // behind the newest packet, and the sound that ends before it.
    void push(platform::VideoPacket packet);
    // The recording has sound: its stream, then its packets in order.
    void set_audio(platform::AudioStreamInfo info);
    void push_audio(platform::VideoPacket packet);
    // A new length applies to the next prune.
    void set_keep(std::chrono::microseconds keep);

    // The packets a save writes: from the newest keyframe at or before the
    // newest packet's end minus `keep`, or from the oldest keyframe when less
    // is buffered; the sound from the packet that plays at that keyframe on.
    // Both end together, when the sound does: later pictures are left out,
    // and the last picture lasts until then. Fails with nothing_to_save when
    // no keyframe is buffered (or none before the sound's end).
    std::expected<ReplaySnapshot, std::string> snapshot() const;

    // Writes the snapshot to `path` (see platform::write_video_packets),
    // shown on the taskbar as "replay" while it writes.
    std::expected<void, std::string> save(
        const std::filesystem::path& path, const shell::TaskbarLink& taskbar = {}) const;

    std::size_t buffered_bytes() const;
    std::size_t buffered_packets() const;

private:
    std::int64_t end_us() const;
    void prune_audio();

    platform::VideoStreamInfo m_info;
    std::optional<platform::AudioStreamInfo> m_audio_info;
    std::deque<platform::VideoPacket> m_audio;
    mutable std::mutex m_mutex;
    std::chrono::microseconds m_keep;
    std::deque<platform::VideoPacket> m_packets;
    std::size_t m_bytes = 0;
};

}
