#pragma once

// Single frames of a video for the editor's page: the picture shown at a
// time, and a filmstrip of evenly spaced ones, each as a JPEG data URL at
// most a given width (never enlarged).

#include "platform/media_files.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// The size a frame of width x height is shown at for `max_width` (at least
// 16): the same when it is no wider, else max_width wide and the height in
// proportion, rounded, at least 1.
std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width);

// BGRA pixels (fourth byte ignored) as "data:image/jpeg;base64,…" at
// quality 80; pixels missing from a short buffer come out black.
std::expected<std::string, std::string> jpeg_data_url(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bgra);

// The picture shown at `at_ms` (the last frame that begins at or before it,
// or the first frame when none does), copied at width x height; none past
// the video's declared end or in a video without frames.
std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_frame_at(
    platform::VideoFrameReader& reader, std::uint64_t at_ms, std::uint32_t width, std::uint32_t height);

// The frame at `at_ms` as a data URL at most `max_width` wide;
// "フレームを取得できませんでした" when there is none. On a media worker.
std::expected<std::string, std::string> extract_frame(const fs::path& path, std::uint64_t at_ms, std::uint32_t max_width);

// `count` (1 to 60) frames at the middles of equal slices of the video, as
// data URLs in time order; a frame that cannot be read is an empty text. On
// a media worker.
std::expected<std::vector<std::string>, std::string> filmstrip_frames(
    const fs::path& path, std::uint32_t count, std::uint32_t max_width);

}
