#pragma once

// The rotation of a recording's MP4 parts: every part length, or at once
// when asked (`rotate_now`), the next part's encoder is opened on a thread
// of its own while frames keep going into the current part; at a later
// frame the new encoder is swapped in and the old part is finished on
// another thread. The frame path never waits for an encoder. A replay
// recording keeps only its newest parts.

#include "platform/video_encoder.h"

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::recorder {

namespace fs = std::filesystem;

// What a rotation shares with the rest of the recorder. Thread-safe.
struct RotationControl {
    // Closes the current part at the next frame (taken once per request).
    std::atomic<bool> rotate_now { false };
    std::atomic<bool> rotation_failed { false };
    std::atomic<std::uint64_t> rotation_count { 0 };
    // A replay save picks parts under this lock while the flag is set; the
    // pruning then deletes nothing.
    std::mutex replay_mutex;
    bool replay_save_active = false;
};

// The threads that finish parts; their failures are counted when joined.
// Thread-safe.
class PartFinishers {
public:
    // Joins those that ended (counting each false or exception), then keeps
    // `finisher`.
    void add(std::future<bool> finisher);
    // Waits for every finisher; the failures counted since the last take.
    std::uint64_t wait_all();

private:
    std::mutex m_mutex;
    std::vector<std::future<bool>> m_running;
    std::uint64_t m_failed = 0;
};

using OpenPart = std::function<std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string>(
    const fs::path& path, const platform::Mp4Settings& settings)>;

struct RotationConfig {
    fs::path work_folder;
    // 100-ns ticks; 0 or less: only `rotate_now` rotates.
    std::int64_t part_length_ticks = 0;
    platform::Mp4Settings settings;
    // Parts a replay keeps besides the one being written; 0: no pruning.
    std::uint32_t replay_parts_keep = 0;
    std::shared_ptr<RotationControl> control; // never null
    OpenPart open; // empty: the platform's encoder
    std::function<void(std::string_view)> log;
};

// `keep` of a replay of `seconds` (clamped to 10..300): one part per 5 s
// started, and one more.
std::uint32_t replay_parts_to_keep(std::uint32_t seconds);

// Used by the thread that owns the writer.
class PartRotation {
public:
    explicit PartRotation(RotationConfig config);
    // Settles what is still running (see settle()).
    ~PartRotation();

    // The rotation step of a frame at `ts`. When the next part's encoder has
    // arrived it replaces `encoder`: `hand_over` runs first, with `encoder`
    // still the old part's (the sound queued for it goes there), then the
    // old part is finished on a thread of its own. True when swapped: the
    // frame is the new part's first.
    bool at_frame(std::int64_t ts, std::unique_ptr<platform::Mp4Encoder>& encoder,
        const std::function<void()>& hand_over);
    // At the end: a part still being opened is finished without frames and
    // removed; waits for every part's close. Fails when a part did not close.
    std::expected<void, std::string> settle();
    std::uint32_t part_index() const { return m_index; }
    // Until the next part being opened, if any, has its writer (or failed):
    // the frame after it is then the one that swaps.
    void wait_for_next_part() const
    {
        if (m_pending)
            m_pending->encoder.wait();
    }

private:
    struct Pending {
        std::future<std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string>> encoder;
        fs::path path;
        std::uint32_t index = 0;
    };
    void start(std::int64_t ts);
    void prune();
    void log(std::string_view line) const;

    RotationConfig m_config;
    std::uint32_t m_index = 1;
    std::optional<std::int64_t> m_part_start;
    std::optional<Pending> m_pending;
    PartFinishers m_finishers;
    bool m_settled = false;
};

}
