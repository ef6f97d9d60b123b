#pragma once

// Single frames of video files, for the library's video thumbnails. Calls are
// independent; any thread.

#include "platform/image_codec.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::platform {

class VideoFrames {
public:
    virtual ~VideoFrames() = default;
    // The container's duration in milliseconds; fails with the decoder's text.
    virtual std::expected<std::uint64_t, std::string> duration_ms(const std::filesystem::path& path) const = 0;
    // The first frame at or after `at_ms`, scaled to `width` pixels wide
    // (height by the aspect ratio, at least 1).
    virtual std::expected<RgbaImage, std::string> frame_at(
        const std::filesystem::path& path, std::uint64_t at_ms, std::uint32_t width) const = 0;
};

std::unique_ptr<VideoFrames> make_linux_video_frames();

}
