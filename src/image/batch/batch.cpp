#include "image/batch/batch.h"

#include "decode/face.h"
#include "image/adjust/adjust_engine.h"
#include "image/combine/combine.h"
#include "image/image_encode.h"
#include "image/image_files.h"
#include "image/output_file.h"
#include "image/resize.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <limits>
#include <system_error>

namespace orvane::image {

namespace {

    namespace fs = std::filesystem;

    constexpr float degrees_to_radians = 0.017453292F;

    std::uint32_t saturate_u32(double v)
    {
        if (!(v > 0))
            return 0;
        if (v >= 4294967295.0)
            return std::numeric_limits<std::uint32_t>::max();
        return std::uint32_t(v);
    }

    std::uint32_t round_u32(double v) { return saturate_u32(std::round(v)); }

    bool near(float a, float b) { return std::fabs(a - b) < 0.001F; }

    pixels::ImageSize rotated_size(std::uint32_t w, std::uint32_t h, float d)
    {
        const float s = std::sin(d * degrees_to_radians);
        const float c = std::cos(d * degrees_to_radians);
        const float nw = std::ceil(std::fabs(c) * float(w) + std::fabs(s) * float(h));
        const float nh = std::ceil(std::fabs(s) * float(w) + std::fabs(c) * float(h));
        return { std::max<std::uint32_t>(1, saturate_u32(nw)), std::max<std::uint32_t>(1, saturate_u32(nh)) };
    }

    decode::DecodedImage crop(const decode::DecodedImage& image, const CropOpts& crop, double scale)
    {
        if (image.width == 0 || image.height == 0)
            return image;
        const std::uint32_t l = round_u32(double(crop.left) * scale);
        const std::uint32_t t = round_u32(double(crop.top) * scale);
        const std::uint32_t r = round_u32(double(crop.right) * scale);
        const std::uint32_t b = round_u32(double(crop.bottom) * scale);
        const std::uint32_t x0 = std::min(l, image.width - 1);
        const std::uint32_t y0 = std::min(t, image.height - 1);
        const std::uint32_t rest_w = image.width - x0;
        const std::uint32_t rest_h = image.height - y0;
        const std::uint32_t width = std::max<std::uint32_t>(1, rest_w > r ? rest_w - r : 0);
        const std::uint32_t height = std::max<std::uint32_t>(1, rest_h > b ? rest_h - b : 0);
        return decode::crop_image(image, x0, y0, width, height);
    }

    pixels::RgbaImage quarter_turns(const pixels::RgbaImage& image, int turns)
    {
        const std::uint32_t w = image.width;
        const std::uint32_t h = image.height;
        pixels::RgbaImage out = turns == 2 ? pixels::RgbaImage::blank(w, h) : pixels::RgbaImage::blank(h, w);
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                std::uint32_t nx = 0, ny = 0;
                if (turns == 1) {
                    nx = h - 1 - y;
                    ny = x;
                } else if (turns == 2) {
                    nx = w - 1 - x;
                    ny = h - 1 - y;
                } else {
                    nx = y;
                    ny = w - 1 - x;
                }
                const auto* from = &image.pixels[(std::size_t(y) * w + x) * 4];
                std::copy(from, from + 4, &out.pixels[(std::size_t(ny) * out.width + nx) * 4]);
            }
        return out;
    }

    std::array<float, 4> sample_clamped(const pixels::RgbaImage& image, std::int32_t x, std::int32_t y)
    {
        x = std::clamp<std::int32_t>(x, 0, std::int32_t(image.width) - 1);
        y = std::clamp<std::int32_t>(y, 0, std::int32_t(image.height) - 1);
        const auto* p = &image.pixels[(std::size_t(y) * image.width + std::size_t(x)) * 4];
        return { float(p[0]), float(p[1]), float(p[2]), float(p[3]) };
    }

    pixels::RgbaImage rotate_free(const pixels::RgbaImage& image, float d, std::array<std::uint8_t, 4> fill)
    {
        const pixels::ImageSize size = rotated_size(image.width, image.height, d);
        pixels::RgbaImage out = pixels::RgbaImage::blank(size.width, size.height);
        for (std::size_t i = 0; i < out.pixels.size(); i += 4)
            std::copy(fill.begin(), fill.end(), out.pixels.begin() + std::ptrdiff_t(i));
        if (image.width == 0 || image.height == 0)
            return out;
        const float s = std::sin(d * degrees_to_radians);
        const float c = std::cos(d * degrees_to_radians);
        const float w = float(image.width);
        const float h = float(image.height);
        const float half_w = float(size.width) / 2.0F;
        const float half_h = float(size.height) / 2.0F;
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                const float dx = float(x) + 0.5F - half_w;
                const float dy = float(y) + 0.5F - half_h;
                const float sx = c * dx + s * dy + w / 2.0F;
                const float sy = -s * dx + c * dy + h / 2.0F;
                if (!(sx >= 0 && sx < w && sy >= 0 && sy < h))
                    continue;
                const float u = sx - 0.5F;
                const float v = sy - 0.5F;
                const float fx0 = std::floor(u);
                const float fy0 = std::floor(v);
                const float fx = u - fx0;
                const float fy = v - fy0;
                const auto x0 = std::int32_t(fx0);
                const auto y0 = std::int32_t(fy0);
                const auto p00 = sample_clamped(image, x0, y0);
                const auto p10 = sample_clamped(image, x0 + 1, y0);
                const auto p01 = sample_clamped(image, x0, y0 + 1);
                const auto p11 = sample_clamped(image, x0 + 1, y0 + 1);
                auto* to = &out.pixels[(std::size_t(y) * size.width + x) * 4];
                for (int k = 0; k < 4; ++k) {
                    const float top = p00[k] * (1.0F - fx) + p10[k] * fx;
                    const float bottom = p01[k] * (1.0F - fx) + p11[k] * fx;
                    const float value = std::round(top * (1.0F - fy) + bottom * fy);
                    to[k] = std::uint8_t(std::clamp(value, 0.0F, 255.0F));
                }
            }
        }
        return out;
    }

    std::optional<std::uint8_t> hex_pair(std::string_view text)
    {
        std::uint8_t value = 0;
        auto [end, error] = std::from_chars(text.data(), text.data() + 2, value, 16);
        if (error != std::errc() || end != text.data() + 2)
            return std::nullopt;
        return value;
    }

    std::string output_ext(const std::string& path, const std::string& format)
    {
        if (format == "png")
            return "png";
        if (format == "gif")
            return "gif";
        if (format == "jpeg")
            return "jpg";
        if (format == "webp")
            return "webp";
        // The combine's families, and GIF kept as GIF.
        if (decode::lowercase_extension(path) == "gif")
            return "gif";
        return combine_output_ext(path);
    }


    // JPEG, WebP and GIF take 8 bits a channel; PNG keeps the raster's own
    // layout and depth.
    std::expected<pixels::EncodedImage, std::string> encode_as(
        const decode::DecodedImage& image, const std::string& ext, std::uint8_t jpeg_quality)
    {
        const int quality = std::clamp<int>(jpeg_quality, 10, 100);
        if (ext == "jpg")
            return pixels::encode_jpeg(to_rgb8_for_jpeg(image), quality);
        if (ext == "webp")
            return pixels::encode_webp(decode::to_rgba8(image), float(quality));
        if (ext == "gif")
            return pixels::encode_gif(decode::to_rgba8(image));
        return encode_png_image(image);
    }

}

std::array<std::uint8_t, 4> rotate_fill(const std::string& bg)
{
    if (bg == "white" || bg == "#fff" || bg == "#ffffff")
        return { 255, 255, 255, 255 };
    if (bg == "black" || bg == "#000" || bg == "#000000")
        return { 0, 0, 0, 255 };
    if (bg.size() == 7 && bg[0] == '#') {
        auto r = hex_pair(std::string_view(bg).substr(1, 2));
        auto g = hex_pair(std::string_view(bg).substr(3, 2));
        auto b = hex_pair(std::string_view(bg).substr(5, 2));
        if (r && g && b)
            return { *r, *g, *b, 255 };
    }
    return { 0, 0, 0, 0 };
}

pixels::RgbaImage to_rgb8_for_jpeg(const decode::DecodedImage& image)
{
    // Without alpha every pixel reads as opaque, and compositing an opaque
    // pixel over white leaves it as it is.
    return opaque_over_white(decode::to_rgba8(image));
}

decode::DecodedImage apply_batch_ops(decode::DecodedImage image, const BatchOpts& opts, double scale)
{
    const CropOpts& c = opts.crop;
    if (c.enabled && (c.left != 0 || c.top != 0 || c.right != 0 || c.bottom != 0))
        image = crop(image, c, scale);
    if (!opts.adjust.is_identity())
        image = decode::from_rgba8(apply_adjustments(image, opts.adjust));
    const float a = std::fmod(opts.rotate, 360.0F);
    if (std::fabs(a) <= 0.001F)
        return image;
    const float d = std::fmod(a + 360.0F, 360.0F);
    if (d < 0.001F)
        return image;
    const pixels::RgbaImage rgba = decode::to_rgba8(image);
    image = {};
    if (near(d, 90))
        return decode::from_rgba8(quarter_turns(rgba, 1));
    if (near(d, 180))
        return decode::from_rgba8(quarter_turns(rgba, 2));
    if (near(d, 270))
        return decode::from_rgba8(quarter_turns(rgba, 3));
    return decode::from_rgba8(rotate_free(rgba, d, rotate_fill(opts.rotate_bg)));
}

pixels::ImageSize batch_target_size(std::uint32_t w, std::uint32_t h, const BatchOpts& opts)
{
    if (w == 0 || h == 0 || !opts.resize_enabled)
        return { w, h };
    double s = 1;
    if (opts.resize_mode == "exact") {
        const double tw = std::max<std::uint32_t>(opts.width, 1);
        const double th = std::max<std::uint32_t>(opts.height, 1);
        if (!opts.keep_aspect)
            return { std::uint32_t(tw), std::uint32_t(th) };
        s = std::min(tw / w, th / h);
    } else if (opts.resize_mode == "percent") {
        s = double(std::max<std::uint32_t>(opts.percent, 1)) / 100.0;
    } else if (opts.resize_mode == "longEdge") {
        const double l = std::max<std::uint32_t>(opts.long_edge, 1);
        s = std::min(l / w, l / h);
    } else {
        return { w, h };
    }
    return { std::max<std::uint32_t>(1, round_u32(w * s)), std::max<std::uint32_t>(1, round_u32(h * s)) };
}

pixels::ImageSize batch_edit_size(std::uint32_t w, std::uint32_t h, const BatchOpts& opts)
{
    const CropOpts& c = opts.crop;
    if (c.enabled && (c.left != 0 || c.top != 0 || c.right != 0 || c.bottom != 0)) {
        const std::uint32_t x0 = std::min(c.left, w == 0 ? 0 : w - 1);
        const std::uint32_t y0 = std::min(c.top, h == 0 ? 0 : h - 1);
        const std::uint32_t rw = w - x0;
        const std::uint32_t rh = h - y0;
        w = std::max<std::uint32_t>(1, rw > c.right ? rw - c.right : 0);
        h = std::max<std::uint32_t>(1, rh > c.bottom ? rh - c.bottom : 0);
    }
    const float d = std::fmod(std::fmod(opts.rotate, 360.0F) + 360.0F, 360.0F);
    if (d < 0.001F || near(d, 180))
        return { w, h };
    if (near(d, 90) || near(d, 270))
        return { h, w };
    return rotated_size(w, h, d);
}

bool batch_progress_due(std::uint64_t done, std::uint64_t total)
{
    const std::uint64_t step = std::max<std::uint64_t>(1, total / 200);
    return done == total || done % step == 0;
}

std::string file_name_text(const std::string& path)
{
    const fs::path p(path);
    return p.has_filename() ? p.filename().string() : path;
}

std::expected<fs::path, std::string> batch_process_file(
    const ImageServices& services, const std::string& path, const BatchOpts& opts, const fs::path& folder)
{
    const fs::path resolved = services.resolve_with_stash ? services.resolve_with_stash(path) : fs::path(path);
    // The operations and the encoder work on copies of the whole picture.
    auto hold = services.reserve_picture(resolved, 2 * decode::k_whole_decode_bytes_per_pixel);
    if (!hold)
        return std::unexpected(hold.error());
    auto decoded = decode::decode_image_any(resolved);
    if (!decoded)
        return std::unexpected(std::string(services.pick("読み込み失敗: ", "Failed to load: ")) + decoded.error());
    decode::DecodedImage image = apply_batch_ops(std::move(*decoded), opts, 1.0);
    if (opts.resize_enabled) {
        const pixels::ImageSize target = batch_target_size(image.width, image.height, opts);
        if (target.width != image.width || target.height != image.height)
            image = resize_image(image, target.width, target.height, ResizeFilter::lanczos3);
    }
    const std::string ext = output_ext(path, opts.format);
    auto encoded = encode_as(image, ext, opts.jpeg_quality);
    if (!encoded)
        return std::unexpected(encoded.error());
    const fs::path source(path);
    const std::string stem = source.has_stem() ? source.stem().string() : std::string("image");
    return write_output_file(
        folder,
        [&](std::uint64_t n) { return n == 0 ? fmt::format("{}.{}", stem, ext) : fmt::format("{}_{}.{}", stem, n, ext); },
        *encoded);
}

std::expected<BatchRunResult, std::string> batch_process(
    const ImageServices& services, const std::vector<std::string>& paths, const BatchOpts& opts)
{
    fs::path folder;
    if (is_blank(opts.dest_dir)) {
        auto save_dir = services.save_dir();
        if (!save_dir)
            return std::unexpected(save_dir.error());
        folder = *save_dir / "processed";
    } else {
        folder = opts.dest_dir;
    }
    if (auto made = make_output_folder(services, folder); !made)
        return std::unexpected(made.error());

    const std::uint64_t total = paths.size();
    auto progress = [&](std::uint64_t done) {
        if (services.progress)
            services.progress({ "process", "run", done, total });
    };
    progress(0);
    auto taskbar = services.taskbar.start("process");
    taskbar.set(0, total);
    BatchRunResult result;
    for (std::uint64_t i = 1; i <= total; ++i) {
        const std::string& path = paths[i - 1];
        if (auto written = batch_process_file(services, path, opts, folder))
            ++result.ok;
        else
            result.errors.push_back(fmt::format("{}: {}", file_name_text(path), written.error()));
        taskbar.set(i, total);
        if (batch_progress_due(i, total))
            progress(i);
    }
    if (services.bump_library_rev)
        services.bump_library_rev();
    result.out_dir = folder.string();
    return result;
}

std::expected<decode::DecodedImage, std::string> BatchPreviewCache::load(
    const fs::path& path, std::uint32_t size)
{
    std::error_code error;
    const std::uint64_t bytes = fs::file_size(path, error);
    if (error)
        return std::unexpected(os_error_text(error.value()));
    auto modified = modified_unix_ms(path);
    if (!modified)
        return std::unexpected(modified.error());
    std::string key = fmt::format("{}|{}|{}|{}", path.string(), *modified, bytes, size);
    {
        std::lock_guard lock(m_mutex);
        if (m_image && m_key == key)
            return *m_image;
        ++m_decodes;
    }
    auto decoded = decode::decode_image_by_extension(path, size);
    if (!decoded)
        return std::unexpected(decoded.error());
    decode::DecodedImage image = std::move(*decoded);
    if (std::max(image.width, image.height) > 3 * size / 2) {
        const double r = std::min(double(size) / image.width, double(size) / image.height);
        image = resize_image(image, std::max<std::uint32_t>(1, round_u32(image.width * r)),
            std::max<std::uint32_t>(1, round_u32(image.height * r)), ResizeFilter::triangle);
    }
    auto stored = std::make_shared<const decode::DecodedImage>(image);
    std::lock_guard lock(m_mutex);
    m_key = std::move(key);
    m_image = std::move(stored);
    return image;
}

std::uint64_t BatchPreviewCache::decodes() const
{
    std::lock_guard lock(m_mutex);
    return m_decodes;
}

std::expected<BatchPreviewResult, std::string> batch_preview(const ImageServices& services,
    BatchPreviewCache& cache, const std::string& path, const BatchOpts& opts, std::optional<std::uint32_t> max_size,
    bool original)
{
    const std::uint32_t size = max_size ? std::clamp<std::uint32_t>(*max_size, 200, 8192) : 1600;
    const fs::path resolved = services.resolve_with_stash ? services.resolve_with_stash(path) : fs::path(path);
    auto source = decode::image_dimensions(resolved);
    if (!source)
        return std::unexpected(source.error());
    auto preview = cache.load(resolved, size);
    if (!preview)
        return std::unexpected(preview.error());
    const pixels::ImageSize edit = batch_edit_size(source->width, source->height, opts);
    const pixels::ImageSize out = batch_target_size(edit.width, edit.height, opts);
    decode::DecodedImage picture;
    if (original) {
        picture = std::move(*preview);
    } else {
        const double scale = source->width == 0 ? 1.0 : double(preview->width) / double(source->width);
        picture = apply_batch_ops(std::move(*preview), opts, scale);
    }
    const float r = std::fmod(std::fmod(opts.rotate, 90.0F) + 90.0F, 90.0F);
    const bool free_angle = r > 0.001F && std::fabs(r - 90.0F) > 0.001F;
    const bool png = !original && free_angle && (opts.rotate_bg == "transparent" || opts.rotate_bg.empty());
    BatchPreviewResult result;
    if (png) {
        auto encoded = encode_png_image(picture);
        if (!encoded)
            return std::unexpected(encoded.error());
        result.url = pixels::data_url("image/png", *encoded);
    } else {
        auto encoded = pixels::encode_jpeg(to_rgb8_for_jpeg(picture), 88);
        if (!encoded)
            return std::unexpected(encoded.error());
        result.url = pixels::data_url("image/jpeg", *encoded);
    }
    result.src_w = source->width;
    result.src_h = source->height;
    result.out_w = out.width;
    result.out_h = out.height;
    result.edit_w = edit.width;
    result.edit_h = edit.height;
    return result;
}

}
