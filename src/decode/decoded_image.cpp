#include "decode/decoded_image.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace orvane::decode {

std::size_t channel_count(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::grey8:
    case PixelLayout::grey16:
        return 1;
    case PixelLayout::grey_alpha8:
    case PixelLayout::grey_alpha16:
        return 2;
    case PixelLayout::rgb8:
    case PixelLayout::rgb16:
    case PixelLayout::rgb_f32:
        return 3;
    case PixelLayout::rgba8:
    case PixelLayout::rgba16:
    case PixelLayout::rgba_f32:
        return 4;
    case PixelLayout::none:
        break;
    }
    return 0;
}

std::size_t bytes_per_pixel(PixelLayout layout)
{
    switch (layout) {
    case PixelLayout::grey16:
    case PixelLayout::grey_alpha16:
    case PixelLayout::rgb16:
    case PixelLayout::rgba16:
        return channel_count(layout) * 2;
    case PixelLayout::rgb_f32:
    case PixelLayout::rgba_f32:
        return channel_count(layout) * 4;
    default:
        return channel_count(layout);
    }
}

std::expected<void, std::string> check_allowance(
    std::uint64_t width, std::uint64_t height, std::uint64_t bytes_per_pixel)
{
    if (width == 0 || height == 0)
        return std::unexpected(std::string("The image has no pixels"));
    // Each factor fits 32 bits in practice; divide rather than multiply so no
    // product can wrap.
    if (width > 0xFFFF'FFFFu || height > 0xFFFF'FFFFu || bytes_per_pixel == 0
        || width > k_image_allowance_bytes / bytes_per_pixel / height)
        return std::unexpected(std::string(k_memory_limit_text));
    return pixels::check_pixel_limit(width, height);
}

bool is_size_refusal(std::string_view error)
{
    return error == k_memory_limit_text || error.starts_with(pixels::k_pixel_limit_refusal_start);
}

std::expected<DecodedImage, std::string> allocate_image(
    std::uint32_t width, std::uint32_t height, PixelLayout layout)
{
    if (auto fits = check_allowance(width, height, bytes_per_pixel(layout)); !fits)
        return std::unexpected(fits.error());
    DecodedImage image { width, height, layout, {} };
    image.bytes.resize(std::size_t(width) * height * bytes_per_pixel(layout));
    return image;
}

Orientation valid_orientation(long value)
{
    return value >= 1 && value <= 8 ? int(value) : 1;
}

bool swaps_sides(Orientation orientation)
{
    return orientation >= 5 && orientation <= 8;
}

ImageSize displayed_size(ImageSize stored, Orientation orientation)
{
    return swaps_sides(orientation) ? ImageSize { stored.height, stored.width } : stored;
}

DecodedImage apply_orientation(DecodedImage image, Orientation orientation)
{
    if (orientation < 2 || orientation > 8 || image.bytes.empty())
        return image;
    const std::size_t w = image.width;
    const std::size_t h = image.height;
    const std::size_t bpp = bytes_per_pixel(image.layout);
    const bool swap = swaps_sides(orientation);
    const std::size_t out_w = swap ? h : w;
    const std::size_t out_h = swap ? w : h;
    std::vector<std::uint8_t> out(image.bytes.size());
    for (std::size_t y = 0; y < out_h; ++y) {
        for (std::size_t x = 0; x < out_w; ++x) {
            std::size_t sx = x;
            std::size_t sy = y;
            switch (orientation) {
            case 2: sx = w - 1 - x; break;
            case 3: sx = w - 1 - x; sy = h - 1 - y; break;
            case 4: sy = h - 1 - y; break;
            case 5: sx = y; sy = x; break;
            case 6: sx = y; sy = h - 1 - x; break;
            case 7: sx = w - 1 - y; sy = h - 1 - x; break;
            case 8: sx = w - 1 - y; sy = x; break;
            default: break;
            }
            std::memcpy(&out[(y * out_w + x) * bpp], &image.bytes[(sy * w + sx) * bpp], bpp);
        }
    }
    image.bytes = std::move(out);
    image.width = std::uint32_t(out_w);
    image.height = std::uint32_t(out_h);
    return image;
}

DecodedImage from_rgba8(RgbaImage image)
{
    return DecodedImage { image.width, image.height, PixelLayout::rgba8, std::move(image.pixels) };
}

DecodedImage crop_image(
    const DecodedImage& image, std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height)
{
    const std::size_t bpp = bytes_per_pixel(image.layout);
    if (image.width == 0 || image.height == 0 || bpp == 0
        || image.bytes.size() < std::size_t(image.width) * image.height * bpp)
        return image;
    x = std::min(x, image.width - 1);
    y = std::min(y, image.height - 1);
    width = std::clamp<std::uint32_t>(width, 1, image.width - x);
    height = std::clamp<std::uint32_t>(height, 1, image.height - y);
    DecodedImage out { width, height, image.layout, std::vector<std::uint8_t>(std::size_t(width) * height * bpp) };
    const std::size_t row = std::size_t(width) * bpp;
    for (std::uint32_t r = 0; r < height; ++r)
        std::memcpy(&out.bytes[r * row], &image.bytes[((std::size_t(y) + r) * image.width + x) * bpp], row);
    return out;
}

namespace {

    std::uint8_t from16(std::uint16_t v) { return std::uint8_t((std::uint32_t(v) + 128) / 257); }
    std::uint8_t from_float(float v)
    {
        if (!(v > 0.0f))
            return 0;
        if (v >= 1.0f)
            return 255;
        return std::uint8_t(std::lround(v * 255.0f));
    }

}

RgbaImage to_rgba8(const DecodedImage& image)
{
    RgbaImage out;
    out.width = image.width;
    out.height = image.height;
    const std::size_t n = std::size_t(image.width) * image.height;
    const std::size_t channels = channel_count(image.layout);
    if (channels == 0 || image.bytes.size() < n * bytes_per_pixel(image.layout)) {
        out.pixels.assign(n * 4, 0);
        return out;
    }
    out.pixels.resize(n * 4);
    if (image.layout == PixelLayout::rgba8) {
        std::memcpy(out.pixels.data(), image.bytes.data(), n * 4);
        return out;
    }
    auto sample = [&](std::size_t i, std::size_t c) -> std::uint8_t {
        switch (image.layout) {
        case PixelLayout::grey8:
        case PixelLayout::grey_alpha8:
        case PixelLayout::rgb8:
        case PixelLayout::rgba8:
            return image.bytes[i * channels + c];
        case PixelLayout::grey16:
        case PixelLayout::grey_alpha16:
        case PixelLayout::rgb16:
        case PixelLayout::rgba16: {
            std::uint16_t v;
            std::memcpy(&v, &image.bytes[(i * channels + c) * 2], 2);
            return from16(v);
        }
        case PixelLayout::rgb_f32:
        case PixelLayout::rgba_f32: {
            float v;
            std::memcpy(&v, &image.bytes[(i * channels + c) * 4], 4);
            return from_float(v);
        }
        case PixelLayout::none:
            break;
        }
        return 0;
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* px = &out.pixels[i * 4];
        if (channels <= 2) {
            px[0] = px[1] = px[2] = sample(i, 0);
            px[3] = channels == 2 ? sample(i, 1) : 255;
        } else {
            px[0] = sample(i, 0);
            px[1] = sample(i, 1);
            px[2] = sample(i, 2);
            px[3] = channels == 4 ? sample(i, 3) : 255;
        }
    }
    return out;
}

RgbImage flatten_rgba_to_rgb(const RgbaImage& image)
{
    RgbImage out { image.width, image.height, {} };
    const std::size_t n = std::min(std::size_t(image.width) * image.height, image.pixels.size() / 4);
    out.pixels.resize(std::size_t(image.width) * image.height * 3);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t* px = &image.pixels[i * 4];
        const float a = float(px[3]) / 255.0f;
        const float b = (1.0f - a) * 255.0f;
        for (std::size_t c = 0; c < 3; ++c) {
            const float v = std::round(float(px[c]) * a + b);
            out.pixels[i * 3 + c] = std::uint8_t(std::clamp(v, 0.0f, 255.0f));
        }
    }
    return out;
}

}
