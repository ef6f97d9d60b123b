#pragma once

// The debug dump: while an entry named "orvane-scroll-dump.on" exists in the
// program's temporary folder, every scrolling capture keeps each frame it
// grabs as a numbered PNG ("0000.png", "0001.png", …) in a folder of its own
// under "orvane-scroll-dump", named after the capture's start in
// milliseconds since 1970, so the frames can be lined up with the log.
// The temporary folder is this user's own (0700). Decided at each capture's
// start; the frames are written on short-lived threads, so the capture never
// waits for the disk, and a frame that cannot be written is lost silently.

#include "pixels/rgba_image.h"
#include "scroll/scroll_log.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>

namespace orvane::scroll {

inline constexpr std::string_view dump_marker_name = "orvane-scroll-dump.on";
inline constexpr std::string_view dump_root_name = "orvane-scroll-dump";

class FrameDump {
public:
    // Runs a frame's writer; empty: a detached thread of its own.
    using Start = std::function<void(std::function<void()>)>;
    explicit FrameDump(Start start = {})
        : m_start(std::move(start))
    {
    }

    // A capture begins at `now_ms`: the count starts at 0, and the dump is
    // on for it when the marker exists in `temporary` (its folder made,
    // "[scroll] dump ON -> …" logged). Scroll thread.
    void begin(const std::filesystem::path& temporary, std::uint64_t now_ms, const ScrollLog& log);
    // A frame just grabbed: numbered, logged and written when the dump is on.
    void keep(const pixels::RgbaImage& frame, const ScrollLog& log);
    std::optional<std::filesystem::path> folder() const;

private:
    Start m_start;
    mutable std::mutex m_mutex;
    std::optional<std::filesystem::path> m_folder;
    std::atomic<std::uint32_t> m_seq { 0 };
};

}
