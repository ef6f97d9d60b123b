#include "recorder/animation_files.h"

#include "pixels/channel_swap.h"
#include "pixels/gif_animation.h"

#include <algorithm>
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
            // A frame refused (after a failed write) leaves the file to end
            // with the frames before it, as the finish does.
            if (m_held)
                (void)put_held(std::max(end_ts, m_held->ts + ticks_per_centisecond));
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

    // The source pixels that output pixel `o` of `to` covers when `length`
    // of them are reduced to `to`, from `first` on, each with the part of it
    // covered in 1/`to` of a pixel (together `length`): a pixel on the edge
    // between two outputs counts in both by the share each covers, where
    // whole-pixel boxes gave it to one, moved the picture by up to two
    // thirds of a pixel and weighed alternate columns of text unevenly.
    struct AreaSpan {
        std::uint32_t first = 0;
        std::vector<std::uint32_t> weights;
    };
    std::vector<AreaSpan> area_spans(std::uint32_t length, std::uint32_t to)
    {
        std::vector<AreaSpan> spans(to);
        for (std::uint32_t o = 0; o < to; ++o) {
            const std::uint64_t begin = std::uint64_t(o) * length, end = std::uint64_t(o + 1) * length;
            spans[o].first = std::uint32_t(begin / to);
            for (std::uint64_t s = begin / to; s * to < end; ++s)
                spans[o].weights.push_back(std::uint32_t(std::min(end, (s + 1) * to) - std::max(begin, s * to)));
        }
        return spans;
    }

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
    // Weights in 1 / (to_width * to_height) of a source pixel, whole numbers,
    // so the sums are exact.
    const auto columns = area_spans(width, to_width), rows = area_spans(height, to_height);
    const std::uint64_t total = std::uint64_t(width) * height;
    std::vector<std::uint8_t> out(std::size_t(to_width) * to_height * 4);
    std::vector<std::uint32_t> row_sums(std::size_t(to_width) * 4);
    std::vector<std::uint64_t> sums(std::size_t(to_width) * 4);
    // A source row on the edge of two output rows is summed across once.
    std::optional<std::uint32_t> summed_row;
    auto sum_row = [&](std::uint32_t y) {
        if (summed_row == y)
            return;
        summed_row = y;
        const std::uint8_t* line = &bgra[std::size_t(y) * width * 4];
        for (std::uint32_t ox = 0; ox < to_width; ++ox) {
            std::uint32_t sum[4] = {};
            const std::uint8_t* pixel = line + std::size_t(columns[ox].first) * 4;
            for (std::uint32_t weight : columns[ox].weights) {
                for (std::size_t c = 0; c < 4; ++c)
                    sum[c] += weight * pixel[c];
                pixel += 4;
            }
            std::copy(sum, sum + 4, &row_sums[std::size_t(ox) * 4]);
        }
    };
    for (std::uint32_t oy = 0; oy < to_height; ++oy) {
        std::fill(sums.begin(), sums.end(), 0);
        for (std::size_t k = 0; k < rows[oy].weights.size(); ++k) {
            sum_row(rows[oy].first + std::uint32_t(k));
            for (std::size_t i = 0; i < sums.size(); ++i)
                sums[i] += std::uint64_t(rows[oy].weights[k]) * row_sums[i];
        }
        for (std::size_t i = 0; i < sums.size(); ++i)
            out[std::size_t(oy) * to_width * 4 + i] = std::uint8_t((sums[i] + total / 2) / total);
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
