#pragma once

// Animated WebP files (the recorder's WebP recordings) as media: FFmpeg's
// decoder reads only still WebP, so these go through libwebp's demuxer and
// animation decoder, the file mapped into memory rather than read.

#include "platform/media_files.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::platform::webp_media {

// Whether the file begins as a WebP ("RIFF" .... "WEBP").
bool is_webp(const std::filesystem::path& path);

std::expected<std::unique_ptr<MediaInput>, std::string> open_input(const std::filesystem::path& path);
std::expected<std::unique_ptr<VideoFrameReader>, std::string> open_frames(const std::filesystem::path& path);

}
