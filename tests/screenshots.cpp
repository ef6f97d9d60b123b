#include "screenshots.h"

#include "pixels/rgba_image.h"
#include "pixels/still_encoders.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <thread>

namespace orvane::testing {

namespace {

    using namespace std::chrono_literals;

    // A caret is a line a pixel or two wide and a text line high.
    constexpr std::size_t k_caret_pixels = 64;
    // Between two looks at a page that is still being painted.
    constexpr auto k_look_interval = 100ms;
    // A page that has shown the same picture this long has finished
    // painting; a blinking caret holds each phase about twice as long.
    constexpr auto k_still_for = 300ms;

    std::uint32_t channel(unsigned long pixel, unsigned long mask)
    {
        if (mask == 0)
            return 0;
        int shift = 0;
        while (!(mask & 1)) {
            mask >>= 1;
            ++shift;
        }
        return std::uint32_t(((pixel >> shift) & mask) * 255 / mask);
    }

    Picture picture_of(XImage* image)
    {
        Picture picture { image->width, image->height, {} };
        picture.pixels.resize(std::size_t(image->width) * std::size_t(image->height));
        bool const plain = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00
            && image->blue_mask == 0xff && image->byte_order == LSBFirst;
        for (int y = 0; y < image->height; ++y) {
            auto* out = picture.pixels.data() + std::size_t(y) * std::size_t(image->width);
            if (plain) {
                auto const* row = reinterpret_cast<std::uint32_t const*>(image->data + std::size_t(y) * std::size_t(image->bytes_per_line));
                for (int x = 0; x < image->width; ++x)
                    out[x] = row[x] & 0xffffffu;
                continue;
            }
            for (int x = 0; x < image->width; ++x) {
                unsigned long const pixel = XGetPixel(image, x, y);
                out[x] = channel(pixel, image->red_mask) << 16 | channel(pixel, image->green_mask) << 8
                    | channel(pixel, image->blue_mask);
            }
        }
        return picture;
    }

    // Waits until `area` holds still, from `start` on, until `deadline`.
    Picture settle(ScreenArea area, Picture start, std::chrono::steady_clock::time_point deadline)
    {
        auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(k_look_interval);
            Picture next = grab_picture(area);
            if (next.empty())
                continue;
            if (!next.looks_like(start)) {
                start = std::move(next);
                since = std::chrono::steady_clock::now();
                continue;
            }
            if (std::chrono::steady_clock::now() - since >= k_still_for && next.distinct_colours() >= k_painted_colours)
                return next;
        }
        return {};
    }

}

int Picture::distinct_colours() const
{
    std::vector<bool> seen(std::size_t(1) << 24);
    int count = 0;
    for (auto const pixel : pixels)
        if (!seen[pixel]) {
            seen[pixel] = true;
            ++count;
        }
    return count;
}

std::size_t Picture::pixels_differing(Picture const& other) const
{
    if (width != other.width || height != other.height)
        return std::max(pixels.size(), other.pixels.size());
    std::size_t count = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        count += pixels[i] != other.pixels[i];
    return count;
}

bool Picture::looks_like(Picture const& other) const
{
    return !empty() && pixels_differing(other) <= k_caret_pixels;
}

Picture grab_picture(ScreenArea area)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return {};
    // Clipped to the screen: a grab beyond it is an X error, and Xlib's
    // default handler ends the process.
    int const screen_width = DisplayWidth(display, DefaultScreen(display));
    int const screen_height = DisplayHeight(display, DefaultScreen(display));
    int const x = std::clamp(area.x, 0, screen_width), y = std::clamp(area.y, 0, screen_height);
    int const width = std::min(area.x + area.width, screen_width) - x;
    int const height = std::min(area.y + area.height, screen_height) - y;
    Picture picture;
    if (width > 0 && height > 0) {
        if (XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, unsigned(width), unsigned(height),
                AllPlanes, ZPixmap)) {
            picture = picture_of(image);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(display);
    return picture;
}

bool write_png(Picture const& picture, std::filesystem::path const& png)
{
    if (picture.empty())
        return false;
    auto image = pixels::RgbaImage::blank(std::uint32_t(picture.width), std::uint32_t(picture.height));
    for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
        auto const pixel = picture.pixels[i];
        image.pixels[i * 4] = std::uint8_t(pixel >> 16 & 0xff);
        image.pixels[i * 4 + 1] = std::uint8_t(pixel >> 8 & 0xff);
        image.pixels[i * 4 + 2] = std::uint8_t(pixel & 0xff);
        image.pixels[i * 4 + 3] = 0xff;
    }
    auto const bytes = pixels::encode_png(image);
    if (!bytes)
        return false;
    auto part = png;
    part += ".part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        if (!out.write(reinterpret_cast<char const*>(bytes->data()), std::streamsize(bytes->size())))
            return false;
    }
    std::error_code error;
    std::filesystem::rename(part, png, error);
    return !error;
}

Picture settled_picture(ScreenArea area, std::chrono::milliseconds bound)
{
    auto const deadline = std::chrono::steady_clock::now() + bound;
    return settle(area, grab_picture(area), deadline);
}

Picture changed_picture(ScreenArea area, Picture const& before, std::chrono::milliseconds bound)
{
    auto const deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        Picture now = grab_picture(area);
        if (!now.empty() && !now.looks_like(before))
            return settle(area, std::move(now), deadline);
        if (std::chrono::steady_clock::now() >= deadline)
            return {};
        std::this_thread::sleep_for(k_look_interval);
    }
}

int grab_screen_area(std::string const& crop, std::filesystem::path const& png)
{
    std::smatch parts;
    if (!std::regex_match(crop, parts, std::regex(R"((\d+)x(\d+)\+(\d+)\+(\d+))")))
        return -1;
    Picture const picture = grab_picture(
        { std::stoi(parts[3]), std::stoi(parts[4]), std::stoi(parts[1]), std::stoi(parts[2]) });
    if (!write_png(picture, png))
        return -1;
    return picture.distinct_colours();
}

}
