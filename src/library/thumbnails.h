#pragma once

// Thumbnails and whole images for the pages, as data URLs. Scaled images are
// cached as PNG files under a name made of the source path's hash, its
// last-write time, its size and the requested size, so a changed file gets a
// new entry; the cache is pruned to 4000 files. Video thumbnails are one JPEG
// per video path. At most three image decodes run at once across the
// process. Thread-safe; calls block on file work and belong on a worker.

#include "base/ui_language.h"
#include "library/board.h"
#include "platform/image_codec.h"
#include "platform/video_frames.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::library {

// MIME type of an image file by its (lower-cased) extension.
std::string_view image_mime(std::string_view lower_extension);

// Scales to fit a max × max square keeping the proportions (smaller images
// are enlarged; an image of exactly max × max is kept).
pixels::RgbaImage fit_square(const pixels::RgbaImage& image, std::uint32_t max, const platform::ImageCodec& codec);

// The 320 × 180 stand-in for a video whose frames cannot be read, as PNG.
std::string video_placeholder_png(const platform::ImageCodec& codec);

struct ThumbnailServices {
    // The local data folder; none when it cannot be resolved (then nothing is cached).
    std::optional<std::filesystem::path> local_data;
    const platform::ImageCodec* codec = nullptr;
    const platform::VideoFrames* video = nullptr; // null: every video gets the placeholder
    const Board* board = nullptr;
    // The language of a refusal for a picture too large for the pixel budget.
    const base::UiLanguageFlag* language = nullptr;
    // Runs a job on a thread of its own (the pruning pass).
    std::function<void(std::function<void()>)> spawn;
};

class Thumbnails {
public:
    explicit Thumbnails(ThumbnailServices services);

    // The thumbnail data URL of `path` at `max_size` (240 when none).
    // Failures are the decoder's or encoder's text; videos never fail.
    std::expected<std::string, std::string> get_thumbnail(std::string_view path, std::optional<std::uint32_t> max_size);
    // Writes the 240-pixel thumbnail of a file (of a video: its frame at 1 s,
    // or its first for one of 1.2 s or less, 480 pixels wide) when it is not
    // cached yet; ignores every failure.
    void refresh_thumbnail(std::string_view path);
    // The whole image: raw bytes with the MIME type of the extension, or a
    // PNG re-encoding for JPEG XL. `load_failed_prefix` leads a decode failure.
    std::expected<std::string, std::string> get_full_image(std::string_view path, std::string_view load_failed_prefix);

    // The cache name of `source` at `max`; none when its metadata cannot be
    // read, its time lies before the epoch, or there is no cache folder.
    std::optional<std::filesystem::path> thumbnail_path(const std::filesystem::path& source, std::uint32_t max) const;
    // The cached JPEG of a video, keyed by the hash of its path (so two
    // videos of one name in two folders keep two thumbnails).
    std::filesystem::path video_thumbnail_path(const std::filesystem::path& video) const;

    // Removes the oldest files of the cache until at most `keep` remain.
    void prune(std::size_t keep = 4000);

    std::uint64_t writes() const { return m_writes.load(); }
    // Decodes in progress now (for tests of the gate).
    int decodes_in_progress() const;

private:
    std::optional<std::filesystem::path> thumbs_dir() const;
    std::string video_thumbnail(const std::filesystem::path& path, std::uint32_t max_size);
    std::expected<std::string, std::string> decode_and_encode(const std::filesystem::path& path, std::uint32_t max);

    ThumbnailServices m_services;
    std::atomic<std::uint64_t> m_writes { 0 };
    mutable std::mutex m_gate_mutex;
    std::condition_variable m_gate_free;
    int m_decoding = 0;
};

}
