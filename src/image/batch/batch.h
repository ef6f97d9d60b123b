#pragma once

// Batch processing: the same crop, adjustments, rotation, resize and output
// format applied to many files, written as new files into one folder with
// thinned `batch-progress` events; and the preview of one file with the
// options, rendered from a reduced working copy kept in a one-entry cache.
// Both run on a blocking worker; runs share nothing but the preview cache.

#include "decode/face.h"
#include "image/image_options.h"
#include "image/image_services.h"

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::image {

struct BatchRunResult {
    std::uint64_t ok = 0;
    std::vector<std::string> errors;
    std::string out_dir;
};

struct BatchPreviewResult {
    std::string url;
    std::uint32_t src_w = 0, src_h = 0;
    std::uint32_t out_w = 0, out_h = 0;
    std::uint32_t edit_w = 0, edit_h = 0;
};

// The corner fill of a rotation: white and black by name or short form,
// "#rrggbb" opaque, everything else transparent. Exact, case-sensitive.
std::array<std::uint8_t, 4> rotate_fill(const std::string& rotate_bg);

// Crop (margins × scale), adjustments and rotation; no resize. The crop
// keeps the image's layout and depth; the adjustments and every rotation
// give 8-bit RGBA.
decode::DecodedImage apply_batch_ops(decode::DecodedImage image, const BatchOpts& opts, double scale);

// 8-bit colour for a JPEG encoder (alpha 255): any alpha composited over
// white, round(c × a + (1 − a) × 255).
pixels::RgbaImage to_rgb8_for_jpeg(const decode::DecodedImage& image);

// The size after the resize step, each side at least 1.
pixels::ImageSize batch_target_size(std::uint32_t width, std::uint32_t height, const BatchOpts& opts);

// The size after crop and rotation of a width × height source.
pixels::ImageSize batch_edit_size(std::uint32_t width, std::uint32_t height, const BatchOpts& opts);

// Progress after file i of total is sent when i = total or i is a multiple
// of max(1, ⌊total / 200⌋).
bool batch_progress_due(std::uint64_t done, std::uint64_t total);

// The path's file name, or the whole path when it has none.
std::string file_name_text(const std::string& path);

// One input from file to written output in `folder`; the written path.
std::expected<std::filesystem::path, std::string> batch_process_file(
    const ImageServices& services, const std::string& path, const BatchOpts& opts, const std::filesystem::path& folder);

std::expected<BatchRunResult, std::string> batch_process(
    const ImageServices& services, const std::vector<std::string>& paths, const BatchOpts& opts);

// The last decoded preview source in its own layout, reduced with the
// triangle filter when it is much larger than the preview, by
// "path|modified ms|bytes|size".
class BatchPreviewCache {
public:
    std::expected<decode::DecodedImage, std::string> load(
        const std::filesystem::path& path, std::uint32_t size);
    std::uint64_t decodes() const;

private:
    mutable std::mutex m_mutex;
    std::string m_key;
    std::shared_ptr<const decode::DecodedImage> m_image;
    std::uint64_t m_decodes = 0;
};

std::expected<BatchPreviewResult, std::string> batch_preview(const ImageServices& services,
    BatchPreviewCache& cache, const std::string& path, const BatchOpts& opts, std::optional<std::uint32_t> max_size,
    bool original);

}
