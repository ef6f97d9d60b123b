// Figures of the image operations, each beside its peer tools on the same
// input in one run:
//   the Lanczos3 resize of a 4K picture to 1080p beside `vips resize`,
//   `vipsthumbnail` and ImageMagick's `convert -filter Lanczos -resize`;
//   the adjustment pass over 12 MP (brightness + contrast, a linear map)
//   beside `vips linear` and ImageMagick's `convert -function Polynomial`;
//   decoding a 4K JPEG, PNG, WebP and AVIF beside `vips copy` (decode and a
//   raw write) and the header read beside `vipsheader`.
// The peers run as processes, so each peer's figure also carries its start
// and file writing; the "net" column subtracts the same peer's plain copy
// of the file (load and save with no operation) to leave the operation.
// Goal: the pass ahead of ImageMagick and within 2× of libvips.
// Run: build/bench_image_ops [scratch folder, default $TMPDIR] [resize|adjust|decode ...]
// (no section named: all three).

#include "library/capture_file.h"
#include "image/adjust/adjust_engine.h"
#include "image/decode/image_decode.h"
#include "image/resize.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <vector>

namespace fs = std::filesystem;
using namespace orvane;
using Clock = std::chrono::steady_clock;

namespace {

double best_ms(int runs, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return best;
}

double run_ms(int runs, const std::string& command)
{
    bool failed = false;
    const double ms = best_ms(runs, [&] { failed = failed || std::system((command + " >/dev/null 2>&1").c_str()) != 0; });
    if (failed) {
        fmt::print("  (failed: {})\n", command);
        return -1;
    }
    return ms;
}

// A photo-like picture: smooth gradients with noise, so codecs work as on a photo.
image::RgbaImage photo(std::uint32_t w, std::uint32_t h)
{
    image::RgbaImage image { w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4) };
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-12, 12);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t* px = &image.pixels[(std::size_t(y) * w + x) * 4];
            px[0] = std::uint8_t(std::clamp(int(x * 255 / w) + noise(random), 0, 255));
            px[1] = std::uint8_t(std::clamp(int(y * 255 / h) + noise(random), 0, 255));
            px[2] = std::uint8_t(std::clamp(128 + int((x ^ y) & 63) + noise(random), 0, 255));
            px[3] = 255;
        }
    return image;
}

void write_bytes(const fs::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

void write_ppm(const fs::path& path, const image::RgbaImage& image)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << ' ' << image.height << "\n255\n";
    std::vector<char> rgb(std::size_t(image.width) * image.height * 3);
    for (std::size_t i = 0; i < rgb.size() / 3; ++i)
        for (int c = 0; c < 3; ++c)
            rgb[i * 3 + c] = char(image.pixels[i * 4 + c]);
    out.write(rgb.data(), std::streamsize(rgb.size()));
}

void ratio_row(const char* name, double mp, double ours_ms, double peer_ms)
{
    if (peer_ms <= 0) {
        // A net figure at or below 0: on a busy machine the plain copy took as
        // long as the operation, so the run says nothing about it.
        fmt::print("  {:<34} {:>9}   (failed, or no longer than its plain copy)\n", name, "n/a");
        return;
    }
    fmt::print("  {:<34} {:>9.1f} ms {:>9.1f} MP/s   ours is {:.2f}× its speed\n", name, peer_ms, mp / (peer_ms / 1000),
        peer_ms / ours_ms);
}

}

int main(int argc, char** argv)
{
    const fs::path scratch = fs::path(argc > 1 ? argv[1] : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp"))
        / "orvane-bench-image";
    fs::create_directories(scratch);
    const std::string magick = "/usr/bin/convert";
    std::vector<std::string> sections;
    for (int i = 2; i < argc; ++i)
        sections.emplace_back(argv[i]);
    auto wanted = [&](const char* name) { return sections.empty() || std::ranges::find(sections, name) != sections.end(); };

    // The Lanczos3 resize of 3840 × 2160 to 1920 × 1080, megapixels of the
    // source per second.
    if (wanted("resize")) {
        const image::RgbaImage input = photo(3840, 2160);
        const double mp = 3840.0 * 2160 / 1e6;
        const double ours
            = best_ms(5, [&] { (void)image::resize_rgba(input, 1920, 1080, image::ResizeFilter::lanczos3); });
        const fs::path ppm = scratch / "4k.ppm";
        const fs::path v = scratch / "4k.v";
        write_ppm(ppm, input);
        std::system(fmt::format("vips copy {} {} >/dev/null 2>&1", ppm.string(), v.string()).c_str());
        const double vips_op = run_ms(5,
            fmt::format("vips resize {} {}/out.v 0.5 --kernel lanczos3", v.string(), scratch.string()));
        const double vips_copy = run_ms(5, fmt::format("vips copy {} {}/out.v", v.string(), scratch.string()));
        const double thumb = run_ms(3,
            fmt::format("vipsthumbnail {} --size 1920x1080 -o {}/thumb.v", v.string(), scratch.string()));
        const double magick_op = run_ms(3,
            fmt::format("{} {} -filter Lanczos -resize 1920x1080 {}/out.ppm", magick, ppm.string(), scratch.string()));
        const double magick_copy = run_ms(3, fmt::format("{} {} {}/out.ppm", magick, ppm.string(), scratch.string()));
        fmt::print("Lanczos3 resize, 3840 × 2160 to 1920 × 1080 (MP/s of the source)\n");
        fmt::print("  {:<34} {:>9.1f} ms {:>9.1f} MP/s\n", "ours resize_rgba (in memory)", ours, mp / (ours / 1000));
        // The same picture as 16-bit RGB, the form of a deep scan or export:
        // batch output keeps that depth through the resize.
        image::DecodedImage deep { 3840, 2160, image::PixelLayout::rgb16, {} };
        deep.bytes.resize(std::size_t(3840) * 2160 * 6);
        for (std::size_t i = 0, n = std::size_t(3840) * 2160; i < n; ++i)
            for (std::size_t c = 0; c < 3; ++c) {
                const auto word = std::uint16_t(input.pixels[i * 4 + c] * 257 + (i + c) % 257);
                std::memcpy(&deep.bytes[(i * 3 + c) * 2], &word, 2);
            }
        const double ours_deep
            = best_ms(5, [&] { (void)image::resize_image(deep, 1920, 1080, image::ResizeFilter::lanczos3); });
        fmt::print("  {:<34} {:>9.1f} ms {:>9.1f} MP/s\n", "ours resize_image, 16-bit RGB", ours_deep,
            mp / (ours_deep / 1000));
        ratio_row("vips resize (whole process)", mp, ours, vips_op);
        ratio_row("vips resize, net of vips copy", mp, ours, vips_op - vips_copy);
        ratio_row("vipsthumbnail, net of vips copy", mp, ours, thumb - vips_copy);
        ratio_row("convert -resize (whole process)", mp, ours, magick_op);
        ratio_row("convert -resize, net of copy", mp, ours, magick_op - magick_copy);
        fmt::print("\n");
    }

    // The adjustment pass over 12 MP: contrast +40 and brightness +10 are
    // x → (x − 0.5) × 1.4 + 0.5 + 0.05, that is 1.4 × v − 38.25 on bytes.
    if (wanted("adjust")) {
        const image::RgbaImage input = photo(4000, 3000);
        const double mp = 12.0;
        image::AdjustParams params;
        params.contrast = 40;
        params.brightness = 10;
        const double ours = best_ms(5, [&] { (void)image::apply_adjustments(input, params); });
        image::AdjustParams all;
        all.contrast = 40;
        all.brightness = 10;
        all.saturation = 20;
        all.shadows = 30;
        all.temperature = 10;
        const double ours_more = best_ms(3, [&] { (void)image::apply_adjustments(input, all); });
        const fs::path ppm = scratch / "12mp.ppm";
        const fs::path v = scratch / "12mp.v";
        write_ppm(ppm, input);
        std::system(fmt::format("vips copy {} {} >/dev/null 2>&1", ppm.string(), v.string()).c_str());
        const double vips_op = run_ms(3, fmt::format("vips linear --uchar -- {} {}/out.v 1.4 -38.25", v.string(), scratch.string()));
        const double vips_copy = run_ms(3, fmt::format("vips copy {} {}/out.v", v.string(), scratch.string()));
        const double magick_op = run_ms(3,
            fmt::format("{} {} -function Polynomial 1.4,-0.15 {}/out.ppm", magick, ppm.string(), scratch.string()));
        const double magick_copy = run_ms(3, fmt::format("{} {} {}/out.ppm", magick, ppm.string(), scratch.string()));
        fmt::print("Adjustment pass, 4000 × 3000 (12 MP), brightness 10 + contrast 40\n");
        fmt::print("  {:<34} {:>9.1f} ms {:>9.1f} MP/s\n", "ours (in memory)", ours, mp / (ours / 1000));
        fmt::print("  {:<34} {:>9.1f} ms {:>9.1f} MP/s\n", "ours, five point stages", ours_more, mp / (ours_more / 1000));
        ratio_row("vips linear (whole process)", mp, ours, vips_op);
        ratio_row("vips linear, net of vips copy", mp, ours, vips_op - vips_copy);
        ratio_row("convert -function (whole process)", mp, ours, magick_op);
        ratio_row("convert -function, net of copy", mp, ours, magick_op - magick_copy);
    }

    // Decoding 4K files of each format.
    if (wanted("decode")) {
        const image::RgbaImage input = photo(3840, 2160);
        const double mp = 3840.0 * 2160 / 1e6;
        auto png = pixels::encode_png(input);
        auto jpeg = pixels::encode_jpeg(input, 90);
        auto webp = pixels::encode_webp(input, 80);
        if (!png || !jpeg || !webp) {
            fmt::print("encoding the inputs failed\n");
            return 1;
        }
        write_bytes(scratch / "4k.png", *png);
        write_bytes(scratch / "4k.jpg", *jpeg);
        write_bytes(scratch / "4k.webp", *webp);
        std::system(fmt::format("vips heifsave {0}/4k.png {0}/4k.avif --compression av1 --Q 60 >/dev/null 2>&1",
            scratch.string())
                        .c_str());
        // What a vips process costs before it touches pixels: a 1 × 1 copy.
        auto dot = pixels::encode_png(image::RgbaImage { 1, 1, { 0, 0, 0, 255 } });
        write_bytes(scratch / "dot.png", dot ? *dot : std::vector<std::uint8_t> {});
        const double vips_start = run_ms(5, fmt::format("vips copy {0}/dot.png {0}/dot.v", scratch.string()));
        fmt::print("\nDecoding 3840 × 2160 ({:.1f} MP); a vips process costs {:.1f} ms before any pixel\n", mp,
            vips_start);
        for (const char* name : { "4k.jpg", "4k.png", "4k.webp", "4k.avif" }) {
            const fs::path path = scratch / name;
            if (!fs::exists(path)) {
                fmt::print("  {}: input missing\n", name);
                continue;
            }
            bool ok = true;
            const double ours = best_ms(3, [&] { ok = ok && image::decode_image_any(path).has_value(); });
            const double ours_header = best_ms(5, [&] { ok = ok && image::image_dimensions(path).has_value(); });
            if (!ok)
                fmt::print("  {}: our decoder failed\n", name);
            const double vips_decode = run_ms(3, fmt::format("vips copy {} {}/out.v", path.string(), scratch.string()));
            const double vips_header = run_ms(5, fmt::format("vipsheader {}", path.string()));
            fmt::print("  {} ({} KiB)\n", name, fs::file_size(path) / 1024);
            fmt::print("  {:<34} {:>9.1f} ms {:>9.1f} MP/s\n", "  ours decode_image_any", ours, mp / (ours / 1000));
            ratio_row("  vips copy to .v", mp, ours, vips_decode);
            ratio_row("  vips copy, net of its start", mp, ours, vips_decode - vips_start);
            fmt::print("  {:<34} {:>9.2f} ms\n", "  ours image_dimensions", ours_header);
            fmt::print("  {:<34} {:>9.2f} ms   (its process start included)\n", "  vipsheader", vips_header);
        }
    }
    fs::remove_all(scratch);
    return 0;
}
