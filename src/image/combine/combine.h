#pragma once

// The combine commands' bodies: the reduced preview (planned from the file
// headers, rendered from inputs kept scaled in a small cache) and the full
// save into "combined.<ext>" with progress. Both run on a blocking worker.

#include "image/combine/combine_layout.h"
#include "image/image_options.h"
#include "image/image_services.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

namespace orvane::image {

struct CombinePreviewResult {
    std::string url;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Scaled preview inputs by (path as sent, modification ms, width, height).
// Emptied whole before an insert once it holds more than 48 entries. The
// lock is held only for lookups and inserts, never while decoding. Any thread.
class CombinePreviewCache {
public:
    // The decoded inputs at their scaled sizes, or "<path>: <decoder text>"
    // of the first that fails.
    std::expected<std::vector<pixels::RgbaImage>, std::string> load(
        const std::vector<std::string>& paths, const std::vector<pixels::ImageSize>& matched, float scale);

    std::size_t size() const;
    // How many inputs had to be decoded so far.
    std::uint64_t decodes() const;

private:
    using Key = std::tuple<std::string, std::uint64_t, std::uint32_t, std::uint32_t>;
    mutable std::mutex m_mutex;
    std::map<Key, std::shared_ptr<const pixels::RgbaImage>> m_entries;
    std::uint64_t m_decodes = 0;
};

// Every input decoded and turned to 8-bit RGBA, or the first failure as
// "<path>: <decoder text>".
std::expected<std::vector<pixels::RgbaImage>, std::string> combine_decode_all(
    const std::vector<std::string>& paths);

// "data:image/png;base64,…" of the raster, or the encoder's text.
std::expected<std::string, std::string> combine_png_data_url(const pixels::RgbaImage& image);

// "jpg" for jpg/jpe/jpeg/jfif, "webp", else "png" (case-insensitive).
std::string combine_output_ext(const std::string& path);
bool combine_same_ext(const std::vector<std::string>& paths, const std::string& ext);

std::expected<CombinePreviewResult, std::string> combine_preview(const ImageServices& services,
    CombinePreviewCache& cache, const std::vector<std::string>& paths, const CombineOpts& opts,
    std::uint32_t preview_max);

// The written file's full path.
std::expected<std::string, std::string> combine_save(const ImageServices& services,
    const std::vector<std::string>& paths, const CombineOpts& opts, const std::string& dest_dir,
    const std::string& format, std::uint8_t jpeg_quality);

}
