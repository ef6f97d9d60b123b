#pragma once

// A video-only H.264 MP4 written from decoded frames where every frame lasts
// until the next one arrives: a frame is held until then, and a frame held
// for long is written again once a second, so a still picture costs one
// frame per second rather than one per source frame. Frames are placed on
// the grid of the file's frame rate; of two in one slot the later is kept.

#include "platform/media_files.h"
#include "platform/video_encoder.h"
#include "video/media_worker.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::video {

class H264Writer {
public:
    // `width` and `height` even; fails with the encoder's text.
    static std::expected<H264Writer, std::string> open(const std::filesystem::path& path, std::uint32_t width,
        std::uint32_t height, std::uint32_t fps, std::uint32_t bit_rate);

    std::uint32_t width() const { return m_width; }
    std::uint32_t height() const { return m_height; }

    // The frame in `reader`'s slot (decoded size frame_width x
    // frame_height, at least the writer's; larger is cut at the right and
    // bottom) becomes the held frame from `time` (ticks); the one held
    // before is written until then. A frame at or before the last one's
    // time is skipped. Fails with "frame {w}x{h} smaller than {W}x{H}".
    std::expected<void, std::string> push(platform::VideoFrameReader& reader, platform::VideoFrameReader::Slot slot,
        std::int64_t time, ConvertJob* job);
    // Writes the held frame until `end` and completes the file.
    std::expected<void, std::string> finish(std::int64_t end, ConvertJob* job);

private:
    H264Writer(std::unique_ptr<platform::Mp4Encoder> encoder, std::uint32_t width, std::uint32_t height, std::uint32_t fps);
    std::expected<void, std::string> write_held(std::int64_t until, ConvertJob* job);
    std::expected<void, std::string> write_at(std::int64_t time);
    std::int64_t slot_of(std::int64_t time) const;

    std::unique_ptr<platform::Mp4Encoder> m_encoder;
    std::uint32_t m_width;
    std::uint32_t m_height;
    std::uint32_t m_fps;
    std::vector<std::uint8_t> m_frame; // the held frame, at its decoded size
    std::uint32_t m_frame_width = 0;
    bool m_held = false;
    std::int64_t m_held_time = 0;
    std::int64_t m_last_time = -1;
    std::optional<std::int64_t> m_last_slot;
};

}
