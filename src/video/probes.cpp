#include "video/probes.h"

#include "base/logs.h"
#include "platform/media_files.h"
#include "video/media_inputs.h"
#include "video/media_time.h"
#include "video/media_worker.h"
#include "video/open_error.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace orvane::video {

namespace {

    using platform::MediaKind;


    std::expected<VideoProbe, std::string> probe_on_worker(const fs::path& path)
    {
        auto frames = platform::open_video_frames(path);
        if (!frames)
            return std::unexpected(frames.error());
        VideoProbe probe { .width = (*frames)->width(),
            .height = (*frames)->height(),
            .duration_ms = ticks_to_ms((*frames)->duration()) };
        auto input = platform::open_media_input(path);
        if (!input)
            return std::unexpected(input.error());
        double stated = 0;
        if (auto video = first_stream_of(**input, MediaKind::video))
            stated = (*input)->streams()[std::size_t(*video)].stated_fps;
        probe.fps = settled_fps(stated, measure_fps(path));
        for (const auto& stream : (*input)->streams())
            probe.audio_tracks += stream.kind == MediaKind::audio;
        return probe;
    }

    std::string probe_text(const VideoProbe& p)
    {
        return fmt::format("{}x{} {}ms {:.2f}fps a={}", p.width, p.height, p.duration_ms, p.fps, p.audio_tracks);
    }

}

std::optional<double> measured_fps(std::vector<std::int64_t> times)
{
    if (times.size() < 4)
        return std::nullopt;
    std::sort(times.begin(), times.end());
    times.erase(std::unique(times.begin(), times.end()), times.end());
    std::vector<std::int64_t> steps;
    for (std::size_t i = 1; i < times.size(); ++i)
        steps.push_back(times[i] - times[i - 1]);
    if (steps.empty())
        return std::nullopt;
    std::sort(steps.begin(), steps.end());
    return 10'000'000.0 / double(steps[steps.size() / 2]);
}

double settled_fps(double stated, std::optional<double> measured)
{
    if (!measured || *measured < 1)
        return stated;
    if (stated > 0 && std::abs(stated - *measured) <= *measured * 0.05)
        return stated;
    base::stderr_line(fmt::format("[video_convert] fps reported {:.3f} -> measured {:.3f}\n", stated, *measured));
    return *measured;
}

std::expected<VideoProbe, std::string> probe_video(const fs::path& path)
{
    return run_media_worker<VideoProbe>([path] { return probe_on_worker(path); });
}

std::optional<double> measure_fps(const fs::path& path)
{
    auto opened = open_first_stream(path, MediaKind::video);
    if (!opened)
        return std::nullopt;
    std::vector<std::int64_t> times;
    while (times.size() < 48) {
        auto packet = opened->input->read();
        if (!packet || !*packet)
            break;
        if ((*packet)->pts)
            times.push_back(*(*packet)->pts);
    }
    return measured_fps(std::move(times));
}

std::expected<bool, std::string> has_video_frame(const fs::path& path)
{
    return run_media_worker<bool>([path]() -> std::expected<bool, std::string> {
        auto opened = open_first_stream(path, MediaKind::video);
        if (!opened)
            return std::unexpected(opened.error());
        auto packet = opened->input->read();
        if (!packet)
            return std::unexpected(packet.error());
        return packet->has_value();
    });
}

std::optional<std::int64_t> video_end_time(const fs::path& path)
{
    auto end = run_media_worker<std::optional<std::int64_t>>([path]() -> std::expected<std::optional<std::int64_t>, std::string> {
        auto opened = open_first_stream(path, MediaKind::video);
        if (!opened)
            return std::nullopt;
        auto& input = *opened->input;
        std::int64_t declared = input.duration();
        if (declared > 30'000'000 && !input.seek(declared - 20'000'000))
            return std::nullopt;
        std::int64_t end = 0;
        while (true) {
            auto packet = input.read();
            if (!packet)
                return std::nullopt;
            if (!*packet)
                break;
            if ((*packet)->pts)
                end = std::max(end, *(*packet)->pts + (*packet)->duration);
        }
        return end > 0 ? std::optional(end) : std::nullopt;
    });
    return end ? *end : std::nullopt;
}

std::expected<std::uint64_t, std::string> probe_audio(const fs::path& path)
{
    return run_media_worker<std::uint64_t>([path]() -> std::expected<std::uint64_t, std::string> {
        auto opened = open_first_stream(path, MediaKind::audio);
        if (!opened)
            return std::unexpected(opened.error());
        std::optional<std::int64_t> end;
        while (true) {
            auto packet = opened->input->read();
            if (!packet)
                return std::unexpected(packet.error());
            if (!*packet)
                break;
            std::int64_t at = (*packet)->pts.value_or(0) + std::max<std::int64_t>((*packet)->duration, 0);
            end = std::max(end.value_or(at), at);
        }
        if (!end)
            return std::unexpected(std::string("音声のサンプルがありません"));
        return ticks_to_ms(*end);
    });
}

std::expected<std::pair<VideoProbe, bool>, std::string> ProbeCache::probe(const fs::path& path, bool english)
{
    const auto began = std::chrono::steady_clock::now();
    std::error_code error;
    auto status = fs::status(path, error);
    const bool regular = !error && fs::is_regular_file(status);
    std::optional<Entry> key;
    if (regular) {
        std::error_code size_error, time_error;
        auto size = fs::file_size(path, size_error);
        auto modified = fs::last_write_time(path, time_error);
        if (!size_error)
            key = Entry { path.string(), size, time_error ? std::nullopt : std::optional(modified), {} };
    }
    std::optional<VideoProbe> cached;
    if (key) {
        std::lock_guard lock(m_mutex);
        if (m_entry && m_entry->path == key->path && m_entry->size == key->size && m_entry->modified && key->modified
            && *m_entry->modified == *key->modified)
            cached = m_entry->probe;
    }
    auto probed = cached ? std::expected<VideoProbe, std::string>(*cached) : probe_video(path);
    if (probed && key && !cached) {
        key->probe = *probed;
        std::lock_guard lock(m_mutex);
        m_entry = *key;
    }
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - began).count();
    base::geom_log(fmt::format("[video-editor] probe {} in {}ms{} -> {}", path.string(), elapsed, cached ? " (cached)" : "",
        probed ? probe_text(*probed) : "ERR " + probed.error()));
    if (!probed)
        return std::unexpected(video_open_error_text(probed.error(), regular, english));
    return std::pair { *probed, cached.has_value() };
}

}
