#include "video/exports.h"

#include "base/atomic_file.h"
#include "base/threads.h"
#include "pixels/channel_swap.h"
#include "pixels/gif_animation.h"
#include "platform/media_files.h"
#include "video/frame_feed.h"
#include "video/media_time.h"
#include "video/texts.h"
#include "video/webp_anim.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <thread>

namespace orvane::video {

namespace {

    constexpr float webp_quality = 80.0f;
    constexpr std::uint64_t grid_slack_ms = 2;
    using Slot = platform::VideoFrameReader::Slot;

    // What every range of one export shares: the timeline, the frame
    // interval and the encoder.
    class ExportSink {
    public:
        ExportSink(ExportKind kind, const fs::path& output, const ExportOptions& options, std::uint64_t total_ms,
            const ExportProgress& progress)
            : m_kind(kind)
            , m_output(output)
            , m_fps(std::max<std::uint32_t>(options.fps, 1))
            , m_interval_ms(1000 / m_fps)
            , m_max_width(options.max_width)
            , m_total_ms(total_ms)
            , m_progress(progress)
        {
        }

        std::expected<void, std::string> open()
        {
            if (m_kind != ExportKind::gif)
                return {};
            unsigned helpers = std::min(base::usable_cores(), 8u);
            auto gif = pixels::GifAnimation::create(m_output,
                { .layout = pixels::GifOptions::Layout::changed_pixels, .loop_forever = true, .sample_factor = 1, .helper_threads = helpers });
            if (!gif)
                return std::unexpected("gif create: " + gif.error());
            m_gif = std::move(*gif);
            return {};
        }

        // One range's frames; whether any came.
        std::expected<void, std::string> feed(platform::VideoFrameReader& reader, const ExportRange& range, ConvertJob* job)
        {
            m_seen = false;
            m_failure.reset();
            auto fed = feed_range_frames(reader, range.start_ms, range.end_ms, job,
                [&](std::uint64_t ms, Slot slot) { return push(reader, range, ms, slot); });
            if (m_failure)
                return std::unexpected(*m_failure);
            if (!fed)
                return std::unexpected(fed.error());
            if (m_seen && range.end_ms && *range.end_ms > range.start_ms)
                m_base_ms += *range.end_ms - range.start_ms;
            return {};
        }

        std::expected<void, std::string> finish()
        {
            if (m_frames == 0)
                return std::unexpected(std::string("変換できるフレームがありませんでした"));
            const std::uint64_t end = std::max(m_total_ms, *m_last_out + m_interval_ms);
            if (m_kind == ExportKind::gif) {
                if (auto added = m_gif->add(std::move(m_held), gif_delay_ms(m_held_ms, end) / 10); !added)
                    return std::unexpected("gif encode: " + added.error());
                if (auto finished = m_gif->finish(); !finished)
                    return std::unexpected("gif encode: " + finished.error());
                return {};
            }
            std::uint64_t last = m_last_timestamp;
            std::uint64_t until = last < m_total_ms ? m_total_ms : last + m_interval_ms;
            auto bytes = m_webp->finish(std::int32_t(std::min<std::uint64_t>(until, INT32_MAX)));
            if (!bytes)
                return std::unexpected(bytes.error());
            std::ofstream file(m_output, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes->data()), std::streamsize(bytes->size()));
            file.close();
            if (!file)
                return std::unexpected(std::string("webp write: could not write the file"));
            return {};
        }

    private:
        std::expected<bool, std::string> push(platform::VideoFrameReader& reader, const ExportRange& range, std::uint64_t ms, Slot slot)
        {
            if (m_seen && range.end_ms && ms >= *range.end_ms)
                return false;
            m_seen = true;
            const std::uint64_t out = (ms > range.start_ms ? ms - range.start_ms : 0) + m_base_ms;
            // The first frame of each interval on the export's own grid, not
            // an interval after the last one kept: a late frame (a
            // recording's dropped one) would push every later pick back,
            // and a 10 s clip lost frames. The slack takes in times rounded
            // to the millisecond just short of an interval's start.
            const std::uint64_t interval_index = (out + grid_slack_ms) * m_fps / 1000;
            if (m_last_interval && interval_index <= *m_last_interval)
                return true;
            m_last_interval = interval_index;
            m_last_out = out;
            auto [width, height] = export_size(reader.width(), reader.height(), m_max_width);
            std::vector<std::uint8_t> frame(std::size_t(width) * height * 4);
            if (auto copied = reader.copy(slot, frame, width, height); !copied)
                return std::unexpected(copied.error());
            auto taken = m_kind == ExportKind::gif ? take_gif(std::move(frame), width, height, out) : take_webp(frame, width, height, out);
            if (!taken) {
                m_failure = taken.error();
                return false;
            }
            ++m_frames;
            if (m_progress)
                m_progress(out, m_total_ms);
            return true;
        }

        std::expected<void, std::string> take_webp(const std::vector<std::uint8_t>& frame, std::uint32_t width, std::uint32_t height, std::uint64_t out)
        {
            if (!m_webp) {
                auto opened = WebpAnimEncoder::open(width, height, webp_quality);
                if (!opened)
                    return std::unexpected(opened.error());
                m_webp = std::move(*opened);
            }
            m_last_timestamp = std::min<std::uint64_t>(out, INT32_MAX);
            return m_webp->add(frame, std::int32_t(m_last_timestamp));
        }

        std::expected<void, std::string> take_gif(std::vector<std::uint8_t> bgra, std::uint32_t width, std::uint32_t height, std::uint64_t out)
        {
            pixels::RgbaImage image { .width = width, .height = height, .pixels = std::move(bgra) };
            pixels::swap_red_and_blue(image.pixels.data(), image.pixels.data(), std::size_t(width) * height, true);
            if (m_frames > 0)
                if (auto added = m_gif->add(std::move(m_held), gif_delay_ms(m_held_ms, out) / 10); !added)
                    return std::unexpected("gif encode: " + added.error());
            m_held = std::move(image);
            m_held_ms = out;
            return {};
        }

        ExportKind m_kind;
        fs::path m_output;
        std::uint32_t m_fps;
        std::uint32_t m_interval_ms;
        std::uint32_t m_max_width;
        std::uint64_t m_total_ms;
        const ExportProgress& m_progress;
        std::optional<std::uint64_t> m_last_out;
        std::optional<std::uint64_t> m_last_interval;
        std::uint64_t m_base_ms = 0;
        std::uint64_t m_frames = 0;
        bool m_seen = false;
        std::optional<std::string> m_failure;
        std::unique_ptr<pixels::GifAnimation> m_gif;
        pixels::RgbaImage m_held;
        std::uint64_t m_held_ms = 0;
        std::optional<WebpAnimEncoder> m_webp;
        std::uint64_t m_last_timestamp = 0;
    };

}

ExportOptions settle_export(std::optional<std::uint64_t> start_ms, std::optional<std::uint64_t> end_ms,
    std::vector<Segment> segments, std::optional<std::uint32_t> fps, std::optional<std::uint32_t> max_width)
{
    return { .start_ms = start_ms.value_or(0),
        .end_ms = end_ms,
        .segments = std::move(segments),
        .fps = fps ? std::clamp<std::uint32_t>(*fps, 2, 30) : 10,
        .max_width = max_width ? std::clamp<std::uint32_t>(*max_width, 120, 1920) : 720 };
}

std::pair<std::vector<ExportRange>, std::uint64_t> plan_export_ranges(const ExportOptions& options, std::uint64_t duration_ms)
{
    std::vector<ExportRange> ranges;
    std::uint64_t total = 0;
    if (!options.segments.empty()) {
        for (const Segment& s : options.segments)
            ranges.push_back({ s.start_ms, s.end_ms });
        total = kept_length_ms(options.segments);
    } else {
        ranges.push_back({ options.start_ms, options.end_ms });
        std::uint64_t end = options.end_ms.value_or(duration_ms);
        total = end > options.start_ms ? end - options.start_ms : 0;
    }
    return { ranges, std::max<std::uint64_t>(total, 1) };
}

std::uint64_t export_material_ms(const ExportOptions& options, std::optional<std::uint64_t> asked_start,
    const std::function<std::uint64_t()>& duration_ms)
{
    if (!options.segments.empty())
        return kept_length_ms(options.segments);
    if (options.end_ms) {
        if (!asked_start)
            return *options.end_ms;
        return *options.end_ms > *asked_start ? *options.end_ms - *asked_start : 0;
    }
    return duration_ms();
}

std::uint32_t gif_delay_ms(std::uint64_t from_ms, std::uint64_t to_ms)
{
    std::int64_t steps = std::int64_t((to_ms + 5) / 10) - std::int64_t((from_ms + 5) / 10);
    std::int64_t delay = std::max<std::int64_t>(steps, 0) * 10;
    return std::uint32_t(delay < 21 ? 20 : std::min<std::int64_t>(delay, 655'350));
}

std::pair<std::uint32_t, std::uint32_t> export_size(std::uint32_t width, std::uint32_t height, std::uint32_t max_width)
{
    std::uint32_t target = std::max<std::uint32_t>(std::min(max_width, width), 1);
    float scaled = std::round(float(height) * (float(target) / float(std::max<std::uint32_t>(width, 1))));
    auto out = scaled >= 4294967295.0f ? UINT32_MAX : std::uint32_t(std::max(scaled, 0.0f));
    return { target, std::max<std::uint32_t>(out, 1) };
}

std::expected<void, std::string> export_animation(ExportKind kind, const fs::path& source, const fs::path& output,
    const ExportOptions& options, ConvertJob* job, const ExportProgress& progress)
{
    return run_media_worker<void>([=]() -> std::expected<void, std::string> {
        auto reader = platform::open_video_frames(source);
        if (!reader)
            return std::unexpected(reader.error());
        auto [ranges, total] = plan_export_ranges(options, ticks_to_ms((*reader)->duration()));
        // Written aside under a hidden name and renamed over `output` whole,
        // so the library never shows a half-written animation.
        const fs::path partial = base::partial_sibling(output);
        struct Discard {
            const fs::path& path;
            bool kept = false;
            ~Discard()
            {
                std::error_code ignored;
                if (!kept)
                    fs::remove(path, ignored);
            }
        } discard { partial };
        {
            ExportSink sink(kind, partial, options, total, progress);
            if (auto opened = sink.open(); !opened)
                return std::unexpected(opened.error());
            for (const ExportRange& range : ranges)
                if (auto fed = sink.feed(**reader, range, job); !fed)
                    return std::unexpected(fed.error());
            if (auto finished = sink.finish(); !finished)
                return finished;
        }
        // A watchdog that gave up has told the user it failed.
        if (job && job->canceled())
            return std::unexpected(std::string(canceled_marker));
        if (auto placed = place_output(partial, output); !placed)
            return std::unexpected("export rename: " + placed.error());
        discard.kept = true;
        return {};
    });
}

}
