#pragma once

// The animated-image outputs of a recording, each written frame by frame on
// the capture's writing thread: GIF (at most 720 px wide, a frame at most every 90 ms,
// a palette per frame, each frame on show from when it was taken until the
// next one was, in hundredths of a second) and WebP (a canvas
// at most 1920 px wide, a frame at most every 60 ms, only the changed
// rectangle of each frame stored).

#include "recorder/recording_writer.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>

namespace orvane::recorder {

// The GIF's size for a recording of width x height: width at most 720 and
// even, height in proportion (at least 2).
std::pair<std::uint32_t, std::uint32_t> gif_size(std::uint32_t width, std::uint32_t height);
// The WebP canvas: width at most 1920 and even, height in proportion.
std::pair<std::uint32_t, std::uint32_t> webp_canvas(std::uint32_t width, std::uint32_t height);

// Fails with the system's text when the file cannot be made.
std::expected<std::unique_ptr<AnimationFile>, std::string> open_gif_file(
    const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);
std::expected<std::unique_ptr<AnimationFile>, std::string> open_webp_file(
    const std::filesystem::path& path, std::uint32_t width, std::uint32_t height);

// Area-averaging reduction of a BGRA image (alpha kept) to `to_width` x
// `to_height`, both at most the source's.
std::vector<std::uint8_t> reduce_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
    std::uint32_t to_width, std::uint32_t to_height);

}
