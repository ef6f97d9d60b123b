// Heal beside OpenCV's inpainting (Telea and Navier–Stokes) on three synthetic
// fixtures whose clean originals are known: time, and PSNR and SSIM of the
// healed hole against the original. Prints one table with both modes' time
// over Telea's from the same run. Then the removal on photograph-like
// pictures of 500 × 500 (layered noise, gradients, edges) with three kinds
// of hole, timed through the command as the editor calls it (PNG data URLs
// in, a PNG data URL out), beside Telea on the same holes.
// Where the command's time goes is printed after, stage by stage, and the
// hashes of every healed photograph, which a build that differs only in
// speed leaves as they are.
// Run: build/bench_heal [runs] [photos [picture]]   ("photos": the photographs
// alone, or the one picture named)

#include "decode/image_decode.h"
#include "image/heal/heal.h"
#include "pixels/base64.h"
#include "pixels/still_encoders.h"

#include <opencv2/core.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <future>
#include <string>
#include <vector>

namespace {

using orvane::pixels::RgbaImage;

struct Fixture {
    std::string name;
    RgbaImage clean;
    RgbaImage damaged;
    std::vector<std::uint8_t> mask;
};

constexpr std::uint32_t width = 480, height = 320;

std::uint8_t clamp_byte(double v)
{
    return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// A small deterministic noise, so the fixtures are the same on every run.
double noise(std::uint32_t x, std::uint32_t y)
{
    std::uint32_t h = x * 374761393u + y * 668265263u;
    h = (h ^ (h >> 13)) * 1274126177u;
    return static_cast<double>((h ^ (h >> 16)) & 0xff) / 255.0 - 0.5;
}

RgbaImage paint(const std::function<void(std::uint32_t, std::uint32_t, double*)>& colour)
{
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.source_alpha = orvane::pixels::SourceAlpha::present;
    image.pixels.resize(std::size_t { width } * height * 4);
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            double c[3];
            colour(x, y, c);
            std::size_t i = (std::size_t { y } * width + x) * 4;
            for (int k = 0; k < 3; ++k)
                image.pixels[i + k] = static_cast<char>(clamp_byte(c[k]));
            image.pixels[i + 3] = static_cast<char>(255);
        }
    return image;
}

// Paints `object` over the clean picture in `colour` and masks it, grown by `grow` pixels.
Fixture damage(std::string name, RgbaImage clean, const std::vector<std::uint8_t>& object, const double* colour, int grow)
{
    Fixture f { std::move(name), clean, clean, std::vector<std::uint8_t>(object.size(), 0) };
    for (std::size_t i = 0; i < object.size(); ++i)
        if (object[i])
            for (int k = 0; k < 3; ++k)
                f.damaged.pixels[i * 4 + k] = static_cast<char>(clamp_byte(colour[k]));
    for (std::int64_t y = 0; y < height; ++y)
        for (std::int64_t x = 0; x < width; ++x) {
            if (!object[std::size_t(y * width + x)])
                continue;
            for (std::int64_t dy = -grow; dy <= grow; ++dy)
                for (std::int64_t dx = -grow; dx <= grow; ++dx) {
                    std::int64_t nx = x + dx, ny = y + dy;
                    if (nx >= 0 && ny >= 0 && nx < width && ny < height)
                        f.mask[std::size_t(ny * width + nx)] = 1;
                }
        }
    return f;
}

Fixture text_on_photo()
{
    // A photo-like scene: a horizon between ground and sky, shading and grain.
    RgbaImage clean = paint([](std::uint32_t x, std::uint32_t y, double* c) {
        double fx = x / double(width), fy = y / double(height);
        double grain = 14 * noise(x, y) + 10 * std::sin(x * 0.31 + std::sin(y * 0.13) * 2) * std::sin(y * 0.27);
        if (y < 140 + 20 * std::sin(fx * 6)) {
            c[0] = 110 + 60 * fx + grain;
            c[1] = 150 + 40 * fy + grain;
            c[2] = 215 - 30 * fx + grain;
        } else {
            c[0] = 95 + 50 * fy + 1.6 * grain;
            c[1] = 120 + 30 * fx + 1.6 * grain;
            c[2] = 60 + 20 * fy + 1.6 * grain;
        }
    });
    // A line of blocky glyphs, 2-pixel strokes, 14 pixels high.
    std::vector<std::uint8_t> text(std::size_t { width } * height, 0);
    std::uint32_t base_y = 150, left = 40;
    for (int glyph = 0; glyph < 24; ++glyph) {
        std::uint32_t gx = left + glyph * 16;
        std::uint32_t bits = (glyph * 2654435761u) >> 7;
        for (std::uint32_t y = 0; y < 14; ++y)
            for (std::uint32_t x = 0; x < 10; ++x) {
                bool stroke = (x < 2 && (bits & 1)) || (x >= 8 && (bits & 2)) || (y < 2 && (bits & 4))
                    || (y >= 12 && (bits & 8)) || (y >= 6 && y < 8 && (bits & 16)) || (x >= 4 && x < 6 && (bits & 32));
                if (stroke)
                    text[std::size_t(base_y + y) * width + gx + x] = 1;
            }
    }
    const double white[3] = { 250, 250, 250 };
    return damage("text on a photo", clean, text, white, 1);
}

Fixture logo_on_gradient()
{
    RgbaImage clean = paint([](std::uint32_t x, std::uint32_t y, double* c) {
        double fx = x / double(width), fy = y / double(height);
        c[0] = 30 + 180 * fx;
        c[1] = 60 + 120 * fy;
        c[2] = 200 - 120 * fx * fy;
    });
    // A ring with a bar through it, about 60 pixels across, in the lower right.
    std::vector<std::uint8_t> logo(std::size_t { width } * height, 0);
    double cx = 380, cy = 240;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            double r = std::hypot(x - cx, y - cy);
            bool ring = r >= 20 && r <= 30;
            bool bar = std::fabs(y - cy) <= 4 && std::fabs(x - cx) <= 40;
            if (ring || bar)
                logo[std::size_t { y } * width + x] = 1;
        }
    const double red[3] = { 220, 30, 40 };
    return damage("logo on a gradient", clean, logo, red, 2);
}

Fixture cable_across_sky()
{
    RgbaImage clean = paint([](std::uint32_t x, std::uint32_t y, double* c) {
        double fy = y / double(height);
        double cloud = 18 * std::sin(x * 0.021 + std::sin(y * 0.037) * 1.5) * std::sin(y * 0.029 + x * 0.004) + 3 * noise(x, y);
        c[0] = 90 + 90 * fy + cloud;
        c[1] = 140 + 70 * fy + cloud;
        c[2] = 230 + 15 * fy + 0.6 * cloud;
    });
    // A sagging cable, 3 pixels thick, from edge to edge.
    std::vector<std::uint8_t> cable(std::size_t { width } * height, 0);
    for (std::uint32_t x = 0; x < width; ++x) {
        double t = (x - width / 2.0) / (width / 2.0);
        double yc = 60 + 70 * (1 - t * t);
        for (std::uint32_t y = 0; y < height; ++y)
            if (std::fabs(y - yc) <= 1.5)
                cable[std::size_t { y } * width + x] = 1;
    }
    const double dark[3] = { 25, 25, 30 };
    return damage("cable across sky", clean, cable, dark, 2);
}

double luma(const RgbaImage& image, std::size_t i)
{
    auto b = [&](int k) { return static_cast<double>(static_cast<std::uint8_t>(image.pixels[i * 4 + k])); };
    return 0.299 * b(0) + 0.587 * b(1) + 0.114 * b(2);
}

// PSNR of the RGB channels over the masked pixels.
double psnr_in_mask(const RgbaImage& a, const RgbaImage& b, const std::vector<std::uint8_t>& mask)
{
    double sum = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i])
            for (int k = 0; k < 3; ++k) {
                double d = static_cast<std::uint8_t>(a.pixels[i * 4 + k]) - static_cast<double>(static_cast<std::uint8_t>(b.pixels[i * 4 + k]));
                sum += d * d;
                ++n;
            }
    double mse = sum / static_cast<double>(std::max<std::size_t>(n, 1));
    return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

// Mean SSIM of the luma over 7 × 7 windows centred on masked pixels.
double ssim_in_mask(const RgbaImage& a, const RgbaImage& b, const std::vector<std::uint8_t>& mask)
{
    const double c1 = 6.5025, c2 = 58.5225;
    double total = 0;
    std::size_t n = 0;
    for (std::int64_t y = 3; y < height - 3; ++y)
        for (std::int64_t x = 3; x < width - 3; ++x) {
            if (!mask[std::size_t(y * width + x)])
                continue;
            double ma = 0, mb = 0, va = 0, vb = 0, cov = 0;
            for (std::int64_t dy = -3; dy <= 3; ++dy)
                for (std::int64_t dx = -3; dx <= 3; ++dx) {
                    std::size_t i = std::size_t((y + dy) * width + x + dx);
                    ma += luma(a, i);
                    mb += luma(b, i);
                }
            ma /= 49, mb /= 49;
            for (std::int64_t dy = -3; dy <= 3; ++dy)
                for (std::int64_t dx = -3; dx <= 3; ++dx) {
                    std::size_t i = std::size_t((y + dy) * width + x + dx);
                    double da = luma(a, i) - ma, db = luma(b, i) - mb;
                    va += da * da, vb += db * db, cov += da * db;
                }
            va /= 48, vb /= 48, cov /= 48;
            total += ((2 * ma * mb + c1) * (2 * cov + c2)) / ((ma * ma + mb * mb + c1) * (va + vb + c2));
            ++n;
        }
    return total / static_cast<double>(std::max<std::size_t>(n, 1));
}

RgbaImage run_opencv(const Fixture& f, int method, std::uint32_t width = ::width, std::uint32_t height = ::height)
{
    cv::Mat src(height, width, CV_8UC3), mask(height, width, CV_8UC1), dst;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::size_t i = std::size_t { y } * width + x;
            auto* p = src.ptr<std::uint8_t>(y) + x * 3;
            for (int k = 0; k < 3; ++k)
                p[k] = static_cast<std::uint8_t>(f.damaged.pixels[i * 4 + k]);
            mask.at<std::uint8_t>(y, x) = f.mask[i] ? 255 : 0;
        }
    cv::inpaint(src, mask, dst, 3, method);
    RgbaImage out = f.damaged;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x) {
            std::size_t i = std::size_t { y } * width + x;
            const auto* p = dst.ptr<std::uint8_t>(y) + x * 3;
            for (int k = 0; k < 3; ++k)
                out.pixels[i * 4 + k] = static_cast<char>(p[k]);
        }
    return out;
}

// Value noise: smooth random values on a lattice of `cell` pixels.
double value_noise(double x, double y, double cell, std::uint32_t seed)
{
    double gx = x / cell, gy = y / cell;
    auto x0 = std::int64_t(std::floor(gx)), y0 = std::int64_t(std::floor(gy));
    double fx = gx - double(x0), fy = gy - double(y0);
    auto at = [&](std::int64_t xi, std::int64_t yi) { return noise(std::uint32_t(xi * 7919 + seed), std::uint32_t(yi * 104729 + seed * 31)); };
    double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    double top = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    double bottom = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return top + (bottom - top) * sy;
}

// Octaves of value noise from `cell` down to 2 pixels, in -0.5..0.5.
double fractal(double x, double y, double cell, std::uint32_t seed)
{
    double sum = 0, weight = 0, amplitude = 1;
    for (; cell >= 2; cell /= 2, amplitude *= 0.55, ++seed) {
        sum += amplitude * value_noise(x, y, cell, seed);
        weight += amplitude;
    }
    return sum / weight;
}

constexpr std::uint32_t photo_side = 500;

RgbaImage paint_photo(const std::function<void(double, double, double*)>& colour)
{
    RgbaImage image = RgbaImage::blank(photo_side, photo_side);
    for (std::uint32_t y = 0; y < photo_side; ++y)
        for (std::uint32_t x = 0; x < photo_side; ++x) {
            double c[3];
            colour(x, y, c);
            for (int k = 0; k < 3; ++k)
                image.pixels[(std::size_t(y) * photo_side + x) * 4 + k] = clamp_byte(c[k] + 6 * noise(x + k * 977, y));
        }
    return image;
}

struct Photo {
    std::string name;
    RgbaImage image;
};

// Six pictures with the statistics of photographs: a landscape (sky,
// hills, grass), rock, foliage, water, a wall of bricks and a portrait-like
// blur with a sharp edge.
std::vector<Photo> photos()
{
    std::vector<Photo> out;
    out.push_back({ "landscape", paint_photo([](double x, double y, double* c) {
        double ridge = 220 + 60 * fractal(x, 0, 128, 3) * 2;
        if (y < ridge) {
            double cloud = std::max(0.0, fractal(x, y, 96, 5) + 0.1) * 160;
            c[0] = 120 + y / 5 + cloud, c[1] = 160 + y / 6 + cloud, c[2] = 230 + cloud * 0.2;
        } else {
            double grass = fractal(x, y, 24, 9);
            c[0] = 70 + 90 * grass + (y - ridge) / 8, c[1] = 110 + 120 * grass, c[2] = 40 + 50 * grass;
        }
    }) });
    out.push_back({ "rock", paint_photo([](double x, double y, double* c) {
        double v = fractal(x, y, 64, 11), crack = std::fabs(fractal(x, y, 48, 21)) < 0.02 ? -60 : 0;
        c[0] = 130 + 200 * v + crack, c[1] = 120 + 190 * v + crack, c[2] = 110 + 170 * v + crack;
    }) });
    out.push_back({ "foliage", paint_photo([](double x, double y, double* c) {
        double leaf = fractal(x, y, 16, 31), shade = fractal(x, y, 128, 37);
        c[0] = 40 + 160 * leaf + 80 * shade, c[1] = 100 + 220 * leaf + 90 * shade, c[2] = 30 + 90 * leaf;
    }) });
    out.push_back({ "water", paint_photo([](double x, double y, double* c) {
        double wave = std::sin(y * 0.35 + 6 * fractal(x, y, 64, 41)) * (0.3 + y / 700.0);
        c[0] = 30 + 40 * wave + y / 10, c[1] = 90 + 60 * wave + y / 8, c[2] = 140 + 70 * wave;
    }) });
    out.push_back({ "brick wall", paint_photo([](double x, double y, double* c) {
        double row = std::floor(y / 26), bx = x + (std::fmod(row, 2) ? 30 : 0);
        bool mortar = std::fmod(y, 26) < 4 || std::fmod(bx, 60) < 4;
        double v = fractal(x, y, 16, 51) + 0.3 * value_noise(std::floor(bx / 60), row, 1, 55);
        if (mortar)
            c[0] = c[1] = c[2] = 180 + 60 * v;
        else
            c[0] = 150 + 120 * v, c[1] = 70 + 60 * v, c[2] = 50 + 40 * v;
    }) });
    out.push_back({ "portrait", paint_photo([](double x, double y, double* c) {
        double inside = std::hypot(x - 250, (y - 260) * 0.8) < 150 ? 1 : 0;
        double skin = fractal(x, y, 32, 61);
        double back = fractal(x, y, 128, 67);
        c[0] = inside ? 210 + 60 * skin : 60 + 80 * back;
        c[1] = inside ? 160 + 50 * skin : 70 + 90 * back;
        c[2] = inside ? 130 + 40 * skin : 90 + 120 * back;
    }) });
    return out;
}

struct Hole {
    std::string name;
    std::vector<std::uint8_t> mask;
};

// A square, a brush stroke and scattered blobs, each 3-6 % of the picture.
std::vector<Hole> holes()
{
    const std::size_t n = std::size_t(photo_side) * photo_side;
    auto disc = [&](std::vector<std::uint8_t>& mask, double cx, double cy, double r) {
        for (auto y = std::int64_t(cy - r); y <= std::int64_t(cy + r); ++y)
            for (auto x = std::int64_t(cx - r); x <= std::int64_t(cx + r); ++x)
                if (x >= 0 && y >= 0 && x < photo_side && y < photo_side && std::hypot(x - cx, y - cy) <= r)
                    mask[std::size_t(y) * photo_side + std::size_t(x)] = 1;
    };
    std::vector<Hole> out;
    Hole square { "square", std::vector<std::uint8_t>(n, 0) };
    for (std::uint32_t y = 190; y < 300; ++y)
        for (std::uint32_t x = 200; x < 310; ++x)
            square.mask[std::size_t(y) * photo_side + x] = 1;
    out.push_back(std::move(square));
    Hole stroke { "brush stroke", std::vector<std::uint8_t>(n, 0) };
    for (double t = 0; t <= 1; t += 0.002)
        disc(stroke.mask, 60 + 380 * t, 250 + 120 * std::sin(t * 5), 11);
    out.push_back(std::move(stroke));
    Hole blobs { "scattered blobs", std::vector<std::uint8_t>(n, 0) };
    for (int i = 0; i < 40; ++i)
        disc(blobs.mask, 30 + 440 * (noise(i, 1) + 0.5), 30 + 440 * (noise(i, 2) + 0.5), 8 + 4 * (noise(i, 3) + 0.5));
    out.push_back(std::move(blobs));
    return out;
}

std::string png_url(const RgbaImage& image)
{
    return orvane::pixels::data_url("image/png", *orvane::pixels::encode_png(image));
}

// The best of `runs` calls.
double best_ms(int runs, const std::function<void()>& work)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// The command's stages as it runs them, each the best of `runs`: the
// picture's and the mask's data URLs to pixels, the heal, and the answer's
// PNG and data URL.
struct Stages {
    double decode_ms = 0;
    double heal_ms = 0;
    double encode_ms = 0;
};

Stages command_stages(int runs, const std::string& image_url, const std::string& mask_url)
{
    auto picture = [](const std::string& url) {
        return *orvane::decode::as_rgba8(
            orvane::decode::decode_image_bytes(*orvane::pixels::decode_data_url(url)));
    };
    RgbaImage image, mask;
    Stages stages;
    // Side by side, as the command decodes them.
    stages.decode_ms = best_ms(runs, [&] {
        auto decoded_mask = std::async(std::launch::async, [&] { return picture(mask_url); });
        image = picture(image_url);
        mask = decoded_mask.get();
    });
    std::vector<std::uint8_t> holes(std::size_t(mask.width) * mask.height);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(mask.pixels.data());
    for (std::size_t i = 0; i < holes.size(); ++i)
        holes[i] = bytes[i * 4] >= 128 ? 1 : 0;
    RgbaImage healed;
    stages.heal_ms = best_ms(runs, [&] { healed = orvane::image::heal::heal_region(image, holes, true, 1); });
    stages.encode_ms = best_ms(runs, [&] {
        orvane::pixels::data_url("image/png", *orvane::pixels::encode_png(healed, orvane::pixels::PngCompression::quick));
    });

    return stages;
}

void photo_table(int runs, std::string_view only)
{
    std::printf("\nremoval on photographs, %ux%u, through the command (data URLs in and out) beside Telea, best of %d\n",
        photo_side, photo_side, runs);
    std::printf("%-12s %-16s %6s | %9s | %8s | %6s | %9s %9s %9s\n", "picture", "hole", "area", "command", "Telea",
        "ratio", "decode", "heal", "encode");
    double worst = 0;
    Stages total;
    double command_total = 0;
    std::vector<std::string> hashes;
    for (const auto& photo : photos()) {
        if (!only.empty() && photo.name != only)
            continue;
        const std::string image_url = png_url(photo.image);
        for (const auto& hole : holes()) {
            RgbaImage mask_picture = RgbaImage::blank(photo_side, photo_side);
            for (std::size_t i = 0; i < hole.mask.size(); ++i)
                for (int k = 0; k < 4; ++k)
                    mask_picture.pixels[i * 4 + k] = hole.mask[i] ? 255 : (k == 3 ? 255 : 0);
            const std::string mask_url = png_url(mask_picture);
            std::string answer;
            double command = best_ms(runs, [&] {
                auto healed = orvane::image::heal::heal_image(image_url, mask_url, "remove", 0);
                if (!healed)
                    std::fprintf(stderr, "heal_image failed: %s\n", healed.error().c_str());
                else
                    answer = std::move(*healed);
            });
            Fixture f { photo.name, photo.image, photo.image, hole.mask };
            double telea = best_ms(runs, [&] { run_opencv(f, cv::INPAINT_TELEA, photo_side, photo_side); });
            Stages stages = command_stages(runs, image_url, mask_url);
            double area = 100.0 * double(std::count(hole.mask.begin(), hole.mask.end(), 1)) / double(hole.mask.size());
            worst = std::max(worst, command / telea);
            command_total += command;
            total.decode_ms += stages.decode_ms, total.heal_ms += stages.heal_ms, total.encode_ms += stages.encode_ms;
            std::printf("%-12s %-16s %5.1f%% | %6.1f ms | %5.1f ms | %5.1fx | %6.1f ms %6.1f ms %6.1f ms\n",
                photo.name.c_str(), hole.name.c_str(), area, command, telea, command / telea, stages.decode_ms,
                stages.heal_ms, stages.encode_ms);
            // The pixels, not the PNG's bytes, which depend on its compression.
            const RgbaImage healed = *orvane::decode::as_rgba8(
                orvane::decode::decode_image_bytes(*orvane::pixels::decode_data_url(answer)));
            char line[96];
            std::snprintf(line, sizeof line, "%-12s %-16s %016llx", photo.name.c_str(), hole.name.c_str(),
                static_cast<unsigned long long>(std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(healed.pixels.data()), healed.pixels.size()))));
            hashes.emplace_back(line);
        }
    }
    std::printf("worst command time over Telea's: %.1fx (goal at most 10x)\n", worst);
    std::printf("all the commands %.0f ms: decoding the data URLs %.0f ms, the heal %.0f ms, the answer's PNG and URL %.0f ms\n",
        command_total, total.decode_ms, total.heal_ms, total.encode_ms);
    std::printf("\nanswers (hashes of the pixels of the commands' answers)\n");
    for (const std::string& line : hashes)
        std::printf("  %s\n", line.c_str());
}

struct Figures {
    double ms;
    double psnr;
    double ssim;
    std::uint64_t hash;
};

// The best time of a few runs; the quality of the last.
Figures measure(const Fixture& f, const std::function<RgbaImage()>& run, int runs)
{
    double best = 1e300;
    RgbaImage out;
    for (int i = 0; i < runs; ++i) {
        auto start = std::chrono::steady_clock::now();
        out = run();
        best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    return { best, psnr_in_mask(out, f.clean, f.mask), ssim_in_mask(out, f.clean, f.mask), std::hash<std::string_view> {}(std::string_view(reinterpret_cast<const char*>(out.pixels.data()), out.pixels.size())) };
}

}

int main(int argc, char** argv)
{
    int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    if (argc > 2 && std::string_view(argv[2]) == "photos") {
        photo_table(runs, argc > 3 ? argv[3] : "");
        return 0;
    }
    std::vector<Fixture> fixtures { text_on_photo(), logo_on_gradient(), cable_across_sky() };
    std::printf("heal beside OpenCV inpaint (radius 3), %ux%u, best of %d runs; PSNR (dB) and SSIM over the masked pixels\n\n",
        width, height, runs);
    std::printf("%-20s %7s | %-22s | %-22s | %-22s | %-22s | %s\n", "fixture", "holes", "heal remove", "heal repair",
        "OpenCV Telea", "OpenCV NS", "time over Telea's");
    std::printf("%-20s %7s | %8s %6s %6s | %8s %6s %6s | %8s %6s %6s | %8s %6s %6s | %6s %6s\n", "", "", "ms", "PSNR", "SSIM",
        "ms", "PSNR", "SSIM", "ms", "PSNR", "SSIM", "ms", "PSNR", "SSIM", "remove", "repair");
    std::vector<std::string> hashes;
    for (const Fixture& f : fixtures) {
        std::size_t holes = std::count(f.mask.begin(), f.mask.end(), 1);
        Figures remove = measure(f, [&] { return orvane::image::heal::heal_region(f.damaged, f.mask, true, 1); }, runs);
        Figures repair = measure(f, [&] { return orvane::image::heal::heal_region(f.damaged, f.mask, false, 2); }, runs);
        Figures telea = measure(f, [&] { return run_opencv(f, cv::INPAINT_TELEA); }, runs);
        Figures ns = measure(f, [&] { return run_opencv(f, cv::INPAINT_NS); }, runs);
        std::printf("%-20s %7zu | %8.1f %6.2f %6.3f | %8.1f %6.2f %6.3f | %8.1f %6.2f %6.3f | %8.1f %6.2f %6.3f | %6.2f %6.2f\n",
            f.name.c_str(), holes, remove.ms, remove.psnr, remove.ssim, repair.ms, repair.psnr, repair.ssim, telea.ms,
            telea.psnr, telea.ssim, ns.ms, ns.psnr, ns.ssim, remove.ms / telea.ms, repair.ms / telea.ms);
        char line[128];
        std::snprintf(line, sizeof line, "%-20s remove %016llx  repair %016llx", f.name.c_str(),
            static_cast<unsigned long long>(remove.hash), static_cast<unsigned long long>(repair.hash));
        hashes.emplace_back(line);
    }
    // The heal is deterministic to the byte: builds that differ only in speed
    // print the same values here.
    std::printf("\noutputs (hashes of the healed pictures)\n");
    for (const std::string& line : hashes)
        std::printf("  %s\n", line.c_str());
    photo_table(runs, "");
    return 0;
}
