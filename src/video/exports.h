#pragma once

// The editor's GIF and animated WebP exports: the kept ranges (or one range)
// of a video decoded in order, one frame kept per interval of the export's
// frame rate, scaled to at most its width and encoded; delays follow the
// frames' places on the export's timeline, which runs the ranges back to
// back.

#include "video/media_worker.h"
#include "video/save_jobs.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

struct ExportOptions {
    std::uint64_t start_ms = 0;
    std::optional<std::uint64_t> end_ms;
    std::vector<Segment> segments; // normalised; empty: the one range start..end
    std::uint32_t fps = 10; // 2..30
    std::uint32_t max_width = 720; // 120..1920
    bool operator==(const ExportOptions&) const = default;
};

// The page's arguments settled: fps 2..30 (10 when absent), width 120..1920
// (720 when absent), start 0 when absent.
ExportOptions settle_export(std::optional<std::uint64_t> start_ms, std::optional<std::uint64_t> end_ms,
    std::vector<Segment> segments, std::optional<std::uint32_t> fps, std::optional<std::uint32_t> max_width);

struct ExportRange {
    std::uint64_t start_ms = 0;
    std::optional<std::uint64_t> end_ms; // none: to the end of the video
    bool operator==(const ExportRange&) const = default;
};
// The ranges and the export's total length (at least 1 ms): the segments,
// or start..end (the video's end when none).
std::pair<std::vector<ExportRange>, std::uint64_t> plan_export_ranges(const ExportOptions& options, std::uint64_t duration_ms);
// How much material an export covers, for its stall limit: the segments'
// sum, else end - start (end alone when there is no start), else the
// probed duration.
std::uint64_t export_material_ms(const ExportOptions& options, std::optional<std::uint64_t> asked_start,
    const std::function<std::uint64_t()>& duration_ms);

// A GIF frame's delay from its time to the next one's, in 10 ms steps of the
// rounded times, at least 20 ms.
std::uint32_t gif_delay_ms(std::uint64_t from_ms, std::uint64_t to_ms);
// A frame's size at `max_width`: the width at most that (at least 1), the
// height in proportion, rounded, at least 1.
std::pair<std::uint32_t, std::uint32_t> export_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width);

// Progress: material done and in all, in ms of the export's timeline.
using ExportProgress = std::function<void(std::uint64_t done_ms, std::uint64_t total_ms)>;

enum class ExportKind {
    gif,
    webp,
};

// Writes `output`. Fails with "変換できるフレームがありませんでした" when no frame
// reached the encoder, "gif create: {}", "gif encode: {}", "webp write: {}",
// the WebP encoder's texts, the reader's, or "canceled". On a media worker.
std::expected<void, std::string> export_animation(ExportKind kind, const fs::path& source, const fs::path& output,
    const ExportOptions& options, ConvertJob* job, const ExportProgress& progress);

}
