#include "recorder/animation_files.h"

#include "pixels/channel_swap.h"
#include "pixels/gif_animation.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <optional>
#include <utility>

namespace orvane::recorder {

namespace {

    // Each frame gets a palette of its own (NeuQuant learning from every
    // pixel), learnt on a helper thread while the capture goes on; the file
    // keeps what it holds whole when a write fails. A GIF frame's delay is
    // how long it stays on show, known only when the next frame comes: each
    // frame waits here for the next one (or the end), so a change after a
    // still spell or a late grab is shown when it happened and not as early
    // as the previous frame's time allowed.
    class GifFile final : public AnimationFile {
    public:
        GifFile(std::unique_ptr<pixels::GifAnimation> gif, std::uint32_t width, std::uint32_t height,
            std::uint32_t source_width, std::uint32_t source_height)
            : m_gif(std::move(gif))
            , m_width(width)
            , m_height(height)
            , m_source_width(source_width)
            , m_source_height(source_height)
        {
        }

        std::expected<void, std::string> write(std::span<const std::uint8_t> bgra, std::int64_t ts) override
        {
            // One frame every 90 ms at most.
            if (m_held && ts - m_held->ts < 90 * ticks_per_ms)
                return {};
            std::vector<std::uint8_t> reduced;
            if (m_width < m_source_width) {
                reduced = reduce_bgra(bgra, m_source_width, m_source_height, m_width, m_height);
                bgra = reduced;
            }
            const std::size_t pixels = std::size_t(m_width) * m_height;
            if (bgra.size() < pixels * 4)
                return {};
            auto image = pixels::RgbaImage::blank(m_width, m_height);
            pixels::swap_red_and_blue(bgra.data(), image.pixels.data(), pixels, true);
            auto written = put_held(ts);
            m_held = Held { std::move(image), ts };
            return written;
        }

        std::expected<void, std::string> finish(std::int64_t end_ts) override
        {
            if (m_held)
                if (auto written = put_held(std::max(end_ts, m_held->ts + ticks_per_centisecond)); !written)
                    return written;
            return m_gif->finish();
        }

        std::uint64_t whole_frames() const override { return m_gif->whole_frames(); }

    private:
        static constexpr std::int64_t ticks_per_centisecond = 10 * ticks_per_ms;
        struct Held {
            pixels::RgbaImage image;
            std::int64_t ts = 0;
        };

        // The held frame, on show until `until`. Delays are whole
        // hundredths: each frame's start is rounded on the recording's clock,
        // not its delay on its own, so the roundings never add up to a
        // picture drifting off the time it was taken.
        std::expected<void, std::string> put_held(std::int64_t until)
        {
            if (!m_held)
                return {};
            if (!m_first_ts)
                m_first_ts = m_held->ts;
            auto centiseconds = [&](std::int64_t ts) { return (ts - *m_first_ts + ticks_per_centisecond / 2) / ticks_per_centisecond; };
            const auto delay = std::max<std::int64_t>(centiseconds(until) - centiseconds(m_held->ts), 1);
            auto held = std::exchange(m_held, std::nullopt);
            return m_gif->add(std::move(held->image), std::uint32_t(delay));
        }

        std::unique_ptr<pixels::GifAnimation> m_gif;
        std::uint32_t m_width, m_height, m_source_width, m_source_height;
        std::optional<Held> m_held;
        std::optional<std::int64_t> m_first_ts;
    };

    std::uint32_t proportional_height(std::uint32_t width, std::uint32_t height, std::uint32_t to_width)
    {
        return std::uint32_t(std::lround(float(height) * float(to_width) / float(width)));
    }

}

std::pair<std::uint32_t, std::uint32_t> gif_size(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t w = std::min<std::uint32_t>(width, 720) & ~1u;
    std::uint32_t h = proportional_height(width, height, w);
    return { w, h < 3 ? 2 : h };
}

std::pair<std::uint32_t, std::uint32_t> webp_canvas(std::uint32_t width, std::uint32_t height)
{
    std::uint32_t w = std::min<std::uint32_t>(width, 1920) & ~1u;
    if (w == width)
        return { width, height };
    return { w, std::max<std::uint32_t>(proportional_height(width, height, w), 1) };
}

std::vector<std::uint8_t> reduce_bgra(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
    std::uint32_t to_width, std::uint32_t to_height)
{
    std::vector<std::uint8_t> out(std::size_t(to_width) * to_height * 4);
    for (std::uint32_t oy = 0; oy < to_height; ++oy) {
        std::uint32_t y0 = std::uint32_t(std::uint64_t(oy) * height / to_height);
        std::uint32_t y1 = std::max(y0 + 1, std::uint32_t(std::uint64_t(oy + 1) * height / to_height));
        for (std::uint32_t ox = 0; ox < to_width; ++ox) {
            std::uint32_t x0 = std::uint32_t(std::uint64_t(ox) * width / to_width);
            std::uint32_t x1 = std::max(x0 + 1, std::uint32_t(std::uint64_t(ox + 1) * width / to_width));
            std::uint32_t sum[4] = {};
            for (std::uint32_t y = y0; y < y1; ++y)
                for (std::uint32_t x = x0; x < x1; ++x)
                    for (int c = 0; c < 4; ++c)
                        sum[c] += bgra[(std::size_t(y) * width + x) * 4 + std::size_t(c)];
            std::uint32_t count = (y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out[(std::size_t(oy) * to_width + ox) * 4 + std::size_t(c)] = std::uint8_t((sum[c] + count / 2) / count);
        }
    }
    return out;
}

std::expected<std::unique_ptr<AnimationFile>, std::string> open_gif_file(
    const std::filesystem::path& path, std::uint32_t width, std::uint32_t height)
{
    auto gif = pixels::GifAnimation::create(path,
        { .layout = pixels::GifOptions::Layout::changed_pixels, .loop_forever = false, .sample_factor = 1, .helper_threads = 1 });
    if (!gif)
        return std::unexpected(gif.error());
    auto [w, h] = gif_size(width, height);
    return std::make_unique<GifFile>(std::move(*gif), w, h, width, height);
}

}
