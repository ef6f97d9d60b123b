#include "video/pcm_mix.h"

#include "base/logs.h"
#include "video/media_time.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdlib>

namespace orvane::video {

namespace {

    // Chunks this close to where the last one ended follow on from it.
    constexpr std::int64_t snap_frames = 5;

    std::size_t window_frames(std::int64_t start, std::int64_t end, std::uint32_t rate)
    {
        return std::size_t(std::max<std::int64_t>(ticks_to_frames(std::max<std::int64_t>(end - start, 0), rate), 0));
    }

}

std::vector<int> audio_stream_indices(const platform::MediaInput& input)
{
    std::vector<int> out;
    for (const auto& stream : input.streams())
        if (stream.kind == platform::MediaKind::audio)
            out.push_back(stream.index);
    return out;
}

std::expected<PcmSource, std::string> PcmSource::open(
    const fs::path& path, std::uint32_t track, std::uint32_t rate, std::uint32_t channels)
{
    auto input = platform::open_media_input(path);
    if (!input)
        return std::unexpected(input.error());
    auto audio = audio_stream_indices(**input);
    if (track >= audio.size())
        return std::unexpected(fmt::format("音声トラック {} がありません", track));
    auto reader = platform::open_pcm_track(path, audio[track], rate, channels);
    if (!reader)
        return std::unexpected(reader.error());
    return PcmSource(std::move(*reader), rate, channels);
}

PcmSource::PcmSource(std::unique_ptr<platform::PcmTrackReader> reader, std::uint32_t rate, std::uint32_t channels)
    : m_reader(std::move(reader))
    , m_rate(std::max<std::uint32_t>(rate, 1))
    , m_channels(std::max<std::uint32_t>(channels, 1))
{
}

bool PcmSource::place(std::int64_t first, const std::vector<std::int16_t>& chunk, std::int64_t origin, std::vector<std::int16_t>& out) const
{
    const std::int64_t frames = std::int64_t(chunk.size() / m_channels);
    const std::int64_t room = std::int64_t(out.size() / m_channels);
    for (std::int64_t k = 0; k < frames; ++k) {
        std::int64_t at = first - origin + k;
        if (at < 0)
            continue;
        if (at >= room)
            break;
        std::copy_n(chunk.begin() + std::ptrdiff_t(k * m_channels), m_channels, out.begin() + std::ptrdiff_t(at * m_channels));
    }
    return first - origin + frames > room;
}

std::expected<std::vector<std::int16_t>, std::string> PcmSource::read_forward(std::int64_t start, std::int64_t end)
{
    std::vector<std::int16_t> out(window_frames(start, end, m_rate) * m_channels, 0);
    const std::int64_t origin = ticks_to_frames(start, m_rate);
    if (m_pending) {
        Pending held = std::move(*m_pending);
        m_pending.reset();
        if (place(held.first, held.samples, origin, out)) {
            m_pending = std::move(held);
            return out;
        }
    }
    while (!m_at_end) {
        auto chunk = m_reader->read();
        if (!chunk)
            return std::unexpected(chunk.error());
        if (!*chunk) {
            m_at_end = true;
            break;
        }
        const std::int64_t frames = std::int64_t((*chunk)->samples.size() / m_channels);
        if (frames == 0)
            continue;
        std::int64_t first = ticks_to_frames((*chunk)->time, m_rate);
        if (m_expected_next && std::abs(first - *m_expected_next) < snap_frames)
            first = *m_expected_next;
        m_expected_next = first + frames;
        if (place(first, (*chunk)->samples, origin, out)) {
            m_pending = Pending { first, std::move((*chunk)->samples) };
            break;
        }
    }
    return out;
}

std::expected<void, std::string> PcmSource::seek(std::int64_t at)
{
    m_pending.reset();
    m_expected_next.reset();
    m_at_end = false;
    return m_reader->seek(at);
}

std::expected<std::vector<std::int16_t>, std::string> PcmSource::read_window(std::int64_t start, std::int64_t end)
{
    if (auto moved = seek(start); !moved)
        return std::unexpected(moved.error());
    return read_forward(start, end);
}

std::expected<MixSources, std::string> open_mix_sources(
    const fs::path& path, const std::vector<std::uint32_t>& tracks, std::uint32_t rate, std::uint32_t channels)
{
    MixSources mix;
    std::optional<std::string> first_failure;
    for (std::uint32_t track : tracks) {
        auto source = PcmSource::open(path, track, rate, channels);
        if (source) {
            mix.sources.push_back(std::move(*source));
            continue;
        }
        base::stderr_line(fmt::format("[video] mix: track {} unreadable as {}Hz/{}ch: {}\n", track, rate, channels, source.error()));
        ++mix.failed;
        if (!first_failure)
            first_failure = source.error();
    }
    if (mix.sources.empty())
        return std::unexpected(first_failure.value_or("ミックスする音声トラックがありません"));
    return mix;
}

AudioMixer::AudioMixer(
    std::vector<PcmSource> sources, platform::MediaOutput& output, int stream, std::uint32_t rate, std::uint32_t channels)
    : m_sources(std::move(sources))
    , m_output(output)
    , m_stream(stream)
    , m_rate(std::max<std::uint32_t>(rate, 1))
    , m_channels(std::max<std::uint32_t>(channels, 1))
{
}

std::expected<void, std::string> AudioMixer::seek(std::int64_t start, std::int64_t end, std::int64_t out_time)
{
    for (auto& source : m_sources)
        if (auto moved = source.seek(start); !moved)
            return moved;
    m_position = start;
    m_end = end;
    m_out_time = out_time;
    return {};
}

std::expected<void, std::string> AudioMixer::mix_until(std::int64_t limit, ConvertJob* job)
{
    const std::size_t piece = std::size_t(m_channels) * std::max<std::uint32_t>(1, m_rate / 50);
    while (m_position < m_end && m_out_time < limit) {
        if (auto checked = job_checkpoint(job); !checked)
            return checked;
        const std::int64_t window_end = std::min(m_end, m_position + ticks_per_second);
        std::vector<std::int16_t> mixed;
        for (std::size_t s = 0; s < m_sources.size(); ++s) {
            auto samples = m_sources[s].read_forward(m_position, window_end);
            if (!samples)
                return std::unexpected(samples.error());
            if (s == 0) {
                mixed = std::move(*samples);
                continue;
            }
            mixed.resize(std::min(mixed.size(), samples->size()));
            for (std::size_t i = 0; i < mixed.size(); ++i)
                mixed[i] = saturating_add(mixed[i], (*samples)[i]);
        }
        for (std::size_t at = 0; at < mixed.size(); at += piece) {
            std::size_t count = std::min(piece, mixed.size() - at);
            std::int64_t time = m_out_time + frames_to_ticks(std::int64_t(at / m_channels), m_rate);
            if (auto written = m_output.write_pcm(m_stream, std::span(mixed).subspan(at, count), time); !written)
                return written;
        }
        m_out_time += window_end - m_position;
        m_position = window_end;
    }
    return {};
}

}
