#include "video/frames.h"

#include "pixels/base64.h"
#include "pixels/channel_swap.h"
#include "pixels/still_encoders.h"
#include "video/media_time.h"
#include "video/media_worker.h"

#include <algorithm>
#include <cmath>

namespace orvane::video {

namespace {

    constexpr std::uint32_t jpeg_quality = 80;

    using Frames = std::unique_ptr<platform::VideoFrameReader>;

    std::expected<std::string, std::string> frame_url(platform::VideoFrameReader& reader, std::uint64_t at_ms,
        std::uint32_t max_width)
    {
        auto [width, height] = preview_size(reader.width(), reader.height(), max_width);
        auto frame = read_frame_at(reader, at_ms, width, height);
        if (!frame)
            return std::unexpected(frame.error());
        if (!*frame)
            return std::string();
        return jpeg_data_url(width, height, **frame);
    }

}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width)
{
    std::uint32_t target = std::max<std::uint32_t>(max_width, 16);
    if (width == 0 || target >= width)
        return { width, height };
    float scaled = std::round(float(height) * (float(target) / float(width)));
    auto out = scaled >= 4294967295.0f ? UINT32_MAX : std::uint32_t(std::max(scaled, 0.0f));
    return { target, std::max<std::uint32_t>(out, 1) };
}

std::expected<std::string, std::string> jpeg_data_url(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> bgra)
{
    std::size_t pixels = std::size_t(width) * height;
    if (height != 0 && pixels / height != width)
        return std::unexpected(std::string("frame buffer size mismatch"));
    auto image = pixels::RgbaImage::blank(width, height);
    std::size_t given = std::min(pixels, bgra.size() / 4);
    pixels::swap_red_and_blue(bgra.data(), image.pixels.data(), given, true);
    for (std::size_t i = given; i < pixels; ++i)
        image.pixels[i * 4 + 3] = 255;
    auto encoded = pixels::encode_jpeg(image, int(jpeg_quality));
    if (!encoded)
        return std::unexpected("jpeg: " + encoded.error());
    return pixels::data_url("image/jpeg", *encoded);
}

std::expected<std::optional<std::vector<std::uint8_t>>, std::string> read_frame_at(
    platform::VideoFrameReader& reader, std::uint64_t at_ms, std::uint32_t width, std::uint32_t height)
{
    const std::int64_t at = ms_to_ticks(at_ms);
    if (reader.duration() > 0 && at >= reader.duration())
        return std::nullopt;
    (void)reader.seek(at);
    std::vector<std::uint8_t> frame(std::size_t(width) * height * 4);
    bool held = false;
    while (true) {
        auto next = reader.next();
        if (!next)
            return std::unexpected(next.error());
        // The stream ended: the last frame before `at` is still on show.
        if (!*next) {
            if (!held)
                return std::nullopt;
            break;
        }
        if (**next > at) {
            if (!held)
                reader.hold();
            break;
        }
        reader.hold();
        held = true;
    }
    if (auto copied = reader.copy(platform::VideoFrameReader::Slot::held, frame, width, height); !copied)
        return std::unexpected(copied.error());
    return frame;
}

std::expected<std::string, std::string> extract_frame(const fs::path& path, std::uint64_t at_ms, std::uint32_t max_width)
{
    return run_media_worker<std::string>([=]() -> std::expected<std::string, std::string> {
        auto reader = platform::open_video_frames(path);
        if (!reader)
            return std::unexpected(reader.error());
        auto url = frame_url(**reader, at_ms, max_width);
        if (url && url->empty())
            return std::unexpected(std::string("フレームを取得できませんでした"));
        return url;
    });
}

std::expected<std::vector<std::string>, std::string> filmstrip_frames(
    const fs::path& path, std::uint32_t count, std::uint32_t max_width)
{
    count = std::clamp<std::uint32_t>(count, 1, 60);
    return run_media_worker<std::vector<std::string>>([=]() -> std::expected<std::vector<std::string>, std::string> {
        auto reader = platform::open_video_frames(path);
        if (!reader)
            return std::unexpected(reader.error());
        std::uint64_t length_ms = std::max<std::uint64_t>(ticks_to_ms((*reader)->duration()), 1);
        std::vector<std::string> urls;
        for (std::uint32_t i = 0; i < count; ++i) {
            std::uint64_t at = length_ms * (2 * std::uint64_t(i) + 1) / (2 * std::uint64_t(count));
            auto [width, height] = preview_size((*reader)->width(), (*reader)->height(), max_width);
            auto frame = read_frame_at(**reader, at, width, height);
            if (!frame || !*frame) {
                urls.emplace_back();
                continue;
            }
            auto url = jpeg_data_url(width, height, **frame);
            if (!url)
                return std::unexpected(url.error());
            urls.push_back(std::move(*url));
        }
        return urls;
    });
}

}
