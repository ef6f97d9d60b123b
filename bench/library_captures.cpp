// A save folder of varied screenshots for the library's index figures
// (bench/library_index.sh): N PNG files, no two alike, drawn from the
// recognition corpus (menus, dialogs, terminals, code, tables and settings
// lists in English, Japanese and both, in their fonts, sizes and themes).
// Most files are a 1920 x 1080 desktop with a top bar and its clock, three to
// eight of the corpus's windows placed in columns on a wallpaper, now and then
// a photo viewer among them; one in ten is the corpus's dense whole screen
// with its own clock; one in ten is a photograph-like picture with no text.
// Run: build/bench_library_captures FOLDER COUNT [THREADS, default 4]

#include "platform/image_codec.h"

#include "ocr/screen_corpus.h"

#include <fmt/format.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace orvane;
using ocr::testing::Rgb;
namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t screen_width = 1920, screen_height = 1080;

void blit(pixels::RgbaImage& onto, const pixels::RgbaImage& image, std::uint32_t x, std::uint32_t y)
{
    for (std::uint32_t row = 0; row < image.height && y + row < onto.height; ++row) {
        std::uint32_t width = std::min(image.width, onto.width - std::min(onto.width, x));
        std::copy_n(&image.pixels[std::size_t(row) * image.width * 4], std::size_t(width) * 4,
            &onto.pixels[(std::size_t(y + row) * onto.width + x) * 4]);
    }
}

// Smooth values on a lattice of `cell` pixels, from a hash of the corners.
double lattice_noise(double x, double y, double cell, std::uint32_t seed)
{
    auto hash = [seed](std::int64_t xi, std::int64_t yi) {
        std::uint32_t h = std::uint32_t(xi * 73856093) ^ std::uint32_t(yi * 19349663) ^ (seed * 83492791u);
        h ^= h >> 13;
        h *= 0x5bd1e995u;
        h ^= h >> 15;
        return double(h & 0xffff) / 65535.0 - 0.5;
    };
    double gx = x / cell, gy = y / cell;
    auto x0 = std::int64_t(std::floor(gx)), y0 = std::int64_t(std::floor(gy));
    double fx = gx - double(x0), fy = gy - double(y0);
    fx = fx * fx * (3 - 2 * fx);
    fy = fy * fy * (3 - 2 * fy);
    double top = hash(x0, y0) + (hash(x0 + 1, y0) - hash(x0, y0)) * fx;
    double bottom = hash(x0, y0 + 1) + (hash(x0 + 1, y0 + 1) - hash(x0, y0 + 1)) * fx;
    return top + (bottom - top) * fy;
}

// A landscape of sky, hills and grass with a camera's grain, different for
// every seed.
pixels::RgbaImage photo(std::uint32_t width, std::uint32_t height, std::uint32_t seed)
{
    pixels::RgbaImage image { width, height, std::vector<std::uint8_t>(std::size_t(width) * height * 4, 255) };
    std::mt19937 grain(seed);
    std::uniform_int_distribution<int> jitter(-6, 6);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            double detail = 0, amplitude = 1, sum = 0;
            for (double cell = width / 6.0; cell >= 2; cell /= 2, amplitude *= 0.55) {
                detail += amplitude * lattice_noise(x, y, cell, seed + std::uint32_t(cell));
                sum += amplitude;
            }
            detail /= sum;
            double ridge = height * (0.45 + 0.25 * lattice_noise(x, 0, width / 4.0, seed));
            double c[3];
            if (y < ridge) {
                double t = y / ridge;
                c[0] = 110 + 80 * t + 40 * detail;
                c[1] = 160 + 60 * t + 30 * detail;
                c[2] = 230 - 20 * t + 20 * detail;
            } else {
                c[0] = 60 + 90 * detail;
                c[1] = 110 + 110 * detail;
                c[2] = 40 + 50 * detail;
            }
            auto* p = &image.pixels[(std::size_t(y) * width + x) * 4];
            for (int k = 0; k < 3; ++k)
                p[k] = std::uint8_t(std::clamp(c[k] + jitter(grain), 0.0, 255.0));
        }
    return image;
}

// A wallpaper: a two-colour gradient.
pixels::RgbaImage wallpaper(std::mt19937& random)
{
    std::uniform_int_distribution<int> level(20, 235);
    Rgb from { std::uint8_t(level(random)), std::uint8_t(level(random)), std::uint8_t(level(random)) };
    Rgb to { std::uint8_t(level(random)), std::uint8_t(level(random)), std::uint8_t(level(random)) };
    pixels::RgbaImage image { screen_width, screen_height, std::vector<std::uint8_t>(std::size_t(screen_width) * screen_height * 4, 255) };
    for (std::uint32_t y = 0; y < screen_height; ++y) {
        double t = double(y) / screen_height;
        std::uint8_t rgb[3] = { std::uint8_t(from.r + (to.r - from.r) * t), std::uint8_t(from.g + (to.g - from.g) * t),
            std::uint8_t(from.b + (to.b - from.b) * t) };
        for (std::uint32_t x = 0; x < screen_width; ++x)
            std::copy_n(rgb, 3, &image.pixels[(std::size_t(y) * screen_width + x) * 4]);
    }
    return image;
}

// The desktop's top bar: its name and a clock that differs in every file.
pixels::RgbaImage top_bar(int index)
{
    ocr::testing::Canvas canvas(int(screen_width), 28, { 0x1c, 0x1c, 0x1c });
    ocr::testing::Face face { "Lato", 14, true, true };
    canvas.text(16, 6, "Activities", face, { 0xf0, 0xf0, 0xf0 });
    const char* days[] = { "Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun" };
    canvas.text(880, 6, fmt::format("{} {} Mar {:02}:{:02}", days[index % 7], 1 + index % 28, 8 + index / 60 % 12, index % 60),
        face, { 0xf0, 0xf0, 0xf0 });
    return canvas.image();
}

pixels::RgbaImage capture(int index, const std::vector<ocr::testing::ScreenSample>& corpus,
    const pixels::RgbaImage& dense_screen)
{
    std::mt19937 random(std::uint32_t(index) * 2654435761u + 17);
    if (index % 10 == 9)
        return photo(index % 20 == 9 ? 1600 : 1920, index % 20 == 9 ? 1200 : 1080, std::uint32_t(index));
    auto screen = index % 10 == 4 ? dense_screen : wallpaper(random);
    blit(screen, top_bar(index), 0, 0);
    if (index % 10 == 4)
        return screen;
    // Columns of windows, each stacked from the top while it fits.
    std::uniform_int_distribution<std::size_t> pick(0, corpus.size() - 1);
    std::uniform_int_distribution<int> windows(3, 8), gap(16, 60);
    const int count = windows(random);
    const bool viewer = random() % 4 == 0;
    std::uint32_t x = std::uint32_t(gap(random)), y = 48, column_width = 0;
    for (int placed = 0; placed < count;) {
        pixels::RgbaImage shown = viewer && placed == 0 ? photo(640, 420, std::uint32_t(index) + 7) : corpus[pick(random)].image;
        if (y + shown.height > screen_height) {
            x += column_width + std::uint32_t(gap(random));
            y = 48;
            column_width = 0;
        }
        if (x + shown.width > screen_width || shown.height + 48 > screen_height)
            break;
        blit(screen, shown, x, y);
        y += shown.height + std::uint32_t(gap(random));
        column_width = std::max(column_width, shown.width);
        ++placed;
    }
    return screen;
}

}

int main(int argc, char** argv)
{
    if (argc < 3) {
        fmt::print(stderr, "usage: {} FOLDER COUNT [THREADS]\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const int count = std::atoi(argv[2]);
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 4;
    fs::create_directories(folder);
    const auto corpus = ocr::testing::screen_corpus();
    const auto dense = ocr::testing::full_screen_sample().image;
    std::atomic<int> next { 0 };
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&] {
            auto codec = platform::make_linux_image_codec();
            for (int i; (i = next.fetch_add(1)) < count;) {
                auto png = codec->encode_png(capture(i, corpus, dense));
                if (!png) {
                    fmt::print(stderr, "capture {}: {}\n", i, png.error());
                    std::exit(1);
                }
                std::ofstream(folder / fmt::format("shot_{:04}.png", i), std::ios::binary) << *png;
            }
        });
    for (auto& worker : workers)
        worker.join();
}
