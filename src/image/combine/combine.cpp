#include "image/combine/combine.h"

#include "decode/face.h"
#include "image/combine/combine_render.h"
#include "image/image_files.h"
#include "image/output_file.h"
#include "image/resize.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <system_error>

namespace orvane::image {

namespace {

    namespace fs = std::filesystem;

    constexpr std::string_view two_images_ja = "連結するには画像を2枚以上選んでください。";
    constexpr std::string_view two_images_en = "Select at least two images to combine.";

    std::string path_error(const std::string& path, const std::string& message)
    {
        return fmt::format("{}: {}", path, message);
    }

}

std::expected<std::vector<pixels::RgbaImage>, std::string> CombinePreviewCache::load(
    const std::vector<std::string>& paths, const std::vector<pixels::ImageSize>& matched, float scale)
{
    std::vector<pixels::RgbaImage> out;
    out.reserve(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const std::uint32_t width = std::max<std::uint32_t>(1, scale_u32(matched[i].width, scale));
        const std::uint32_t height = std::max<std::uint32_t>(1, scale_u32(matched[i].height, scale));
        Key key { paths[i], modified_unix_ms(paths[i]).value_or(0), width, height };
        {
            std::lock_guard lock(m_mutex);
            if (auto found = m_entries.find(key); found != m_entries.end()) {
                out.push_back(*found->second);
                continue;
            }
            ++m_decodes;
        }
        auto decoded = decode::decode_image_any(paths[i]);
        if (!decoded)
            return std::unexpected(path_error(paths[i], decoded.error()));
        auto raster = std::make_shared<const pixels::RgbaImage>(
            resize_rgba(decode::to_rgba8(*decoded), width, height, ResizeFilter::triangle));
        {
            std::lock_guard lock(m_mutex);
            if (m_entries.size() > 48)
                m_entries.clear();
            m_entries.insert_or_assign(std::move(key), raster);
        }
        out.push_back(*raster);
    }
    return out;
}

std::size_t CombinePreviewCache::size() const
{
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

std::uint64_t CombinePreviewCache::decodes() const
{
    std::lock_guard lock(m_mutex);
    return m_decodes;
}

std::expected<std::vector<pixels::RgbaImage>, std::string> combine_decode_all(
    const std::vector<std::string>& paths)
{
    std::vector<pixels::RgbaImage> out;
    out.reserve(paths.size());
    for (const auto& path : paths) {
        auto decoded = decode::decode_image_any(path);
        if (!decoded)
            return std::unexpected(path_error(path, decoded.error()));
        out.push_back(decode::to_rgba8(*decoded));
    }
    return out;
}

std::expected<std::string, std::string> combine_png_data_url(const pixels::RgbaImage& image)
{
    auto encoded = pixels::encode_png(image);
    if (!encoded)
        return std::unexpected(encoded.error());
    return pixels::data_url("image/png", *encoded);
}

namespace {

    std::uint64_t pixels_of(pixels::ImageSize size) { return std::uint64_t(size.width) * size.height; }

    pixels::ImageSize largest(const std::vector<pixels::ImageSize>& sizes)
    {
        pixels::ImageSize most;
        for (const pixels::ImageSize& size : sizes)
            if (pixels_of(size) > pixels_of(most))
                most = size;
        return most;
    }

    std::uint64_t largest_pixels(const std::vector<pixels::ImageSize>& sizes)
    {
        return pixels_of(largest(sizes));
    }

    // What combining holds at its peak: every picture's RGBA, the one being
    // decoded beside them, and the canvas with its encoding. None when a
    // picture is beyond the per-file limits: its decode refuses it in the
    // limits' own words.
    std::uint64_t combined_bytes(const std::vector<pixels::ImageSize>& sizes, pixels::ImageSize made)
    {
        for (const pixels::ImageSize& size : sizes)
            if (!decode::check_allowance(size.width, size.height, 1))
                return 0;
        std::uint64_t inputs = 0;
        for (const pixels::ImageSize& size : sizes)
            inputs += pixels_of(size);
        return 4 * inputs + decode::k_whole_decode_bytes_per_pixel * largest_pixels(sizes)
            + 8 * pixels_of(made);
    }

}

std::string combine_output_ext(const std::string& path)
{
    const std::string ext = decode::lowercase_extension(path);
    if (ext == "jpg" || ext == "jpe" || ext == "jpeg" || ext == "jfif")
        return "jpg";
    if (ext == "webp")
        return "webp";
    return "png";
}

bool combine_same_ext(const std::vector<std::string>& paths, const std::string& ext)
{
    return std::all_of(paths.begin(), paths.end(), [&](const std::string& p) { return combine_output_ext(p) == ext; });
}

std::expected<CombinePreviewResult, std::string> combine_preview(const ImageServices& services,
    CombinePreviewCache& cache, const std::vector<std::string>& paths, const CombineOpts& opts,
    std::uint32_t preview_max)
{
    if (paths.size() < 2)
        return std::unexpected(std::string(services.pick(two_images_ja, two_images_en)));
    std::vector<pixels::ImageSize> sizes;
    for (const auto& path : paths) {
        auto size = decode::image_dimensions(path);
        if (!size)
            return std::unexpected(path_error(path, size.error()));
        sizes.push_back(*size);
    }
    const auto matched = combine_match_sizes(sizes, opts);
    const pixels::ImageSize full = combine_layout(matched, opts);
    const float scale = combine_preview_scale(matched, opts, preview_max);
    // Whole, every picture is held at once beside the canvas; reduced, one
    // is decoded at a time, into the cache.
    const std::uint64_t bytes = combined_bytes(sizes, full);
    auto hold = scale >= 1.0F || bytes == 0
        ? services.reserve_pictures(bytes, full)
        : services.reserve_pictures(
            largest_pixels(sizes) * decode::k_whole_decode_bytes_per_pixel, largest(sizes));
    if (!hold)
        return std::unexpected(hold.error());
    pixels::RgbaImage rendered;
    if (scale >= 1.0F) {
        auto inputs = combine_decode_all(paths);
        if (!inputs)
            return std::unexpected(inputs.error());
        rendered = combine_render(std::move(*inputs), opts);
    } else {
        auto inputs = cache.load(paths, matched, scale);
        if (!inputs)
            return std::unexpected(inputs.error());
        CombineOpts reduced = opts;
        reduced.size_match = "original";
        reduced.target = 0;
        reduced.margin = scale_u32(opts.margin, scale);
        reduced.spacing = scale_u32(opts.spacing, scale);
        reduced.overlap = scale_u32(opts.overlap, scale);
        rendered = combine_render(std::move(*inputs), reduced);
    }
    auto url = combine_png_data_url(rendered);
    if (!url)
        return std::unexpected(url.error());
    return CombinePreviewResult { std::move(*url), full.width, full.height };
}

std::expected<std::string, std::string> combine_save(const ImageServices& services,
    const std::vector<std::string>& paths, const CombineOpts& opts, const std::string& dest_dir,
    const std::string& format, std::uint8_t jpeg_quality)
{
    if (paths.size() < 2)
        return std::unexpected(std::string(services.pick(two_images_ja, two_images_en)));
    fs::path folder;
    if (!is_blank(dest_dir)) {
        folder = dest_dir;
    } else {
        auto save_dir = services.save_dir();
        if (!save_dir)
            return std::unexpected(save_dir.error());
        folder = *save_dir;
    }
    if (auto made = make_output_folder(services, folder); !made)
        return std::unexpected(made.error());

    const std::uint64_t n = paths.size();
    auto progress = [&](std::string_view phase, std::uint64_t done, std::uint64_t total) {
        if (services.progress)
            services.progress({ "combine", std::string(phase), done, total });
    };
    progress("run", 0, n);
    auto taskbar = services.taskbar.start("combine");
    taskbar.set(0, n);

    // A size that cannot be read reserves nothing: its decode fails below
    // in its own words.
    std::vector<pixels::ImageSize> sizes;
    for (const auto& path : paths) {
        const fs::path resolved = services.resolve_with_stash ? services.resolve_with_stash(path) : fs::path(path);
        if (auto size = decode::image_dimensions(resolved))
            sizes.push_back(*size);
    }
    const pixels::ImageSize made = combine_layout(combine_match_sizes(sizes, opts), opts);
    auto hold = services.reserve_pictures(sizes.size() == paths.size() ? combined_bytes(sizes, made) : 0, made);
    if (!hold)
        return std::unexpected(hold.error());
    std::vector<pixels::RgbaImage> inputs;
    inputs.reserve(paths.size());
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::string& path = paths[i];
        const fs::path resolved = services.resolve_with_stash ? services.resolve_with_stash(path) : fs::path(path);
        auto decoded = decode::decode_image_any(resolved);
        if (!decoded)
            return std::unexpected(path_error(path, decoded.error()));
        inputs.push_back(decode::to_rgba8(*decoded));
        taskbar.set(i + 1, n);
        progress("run", i + 1, n);
    }
    progress("encode", 0, 0);
    taskbar.set(0, 0);
    const pixels::RgbaImage canvas = combine_render(std::move(inputs), opts);

    std::string ext = "png";
    if (format == "jpg" || format == "jpeg")
        ext = "jpg";
    else if (format == "webp")
        ext = "webp";
    else if (format == "keep") {
        const std::string first = combine_output_ext(paths.front());
        ext = combine_same_ext(paths, first) ? first : "png";
    }

    const int quality = std::clamp<int>(jpeg_quality, 10, 100);
    std::expected<pixels::EncodedImage, std::string> encoded;
    if (ext == "jpg")
        encoded = pixels::encode_jpeg(opaque_over_white(canvas), quality);
    else if (ext == "webp")
        encoded = pixels::encode_webp(canvas, float(quality));
    else
        encoded = pixels::encode_png(canvas);
    if (!encoded)
        return std::unexpected(encoded.error());

    auto written = write_output_file(
        folder,
        [&](std::uint64_t k) {
            return k == 0 ? fmt::format("combined.{}", ext) : fmt::format("combined_{}.{}", k, ext);
        },
        *encoded);
    if (!written)
        return std::unexpected(written.error());
    if (services.bump_library_rev)
        services.bump_library_rev();
    return written->string();
}

}
