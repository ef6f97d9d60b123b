#include "recorder/audio_timeline.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::recorder {

namespace {

    // Catmull-Rom through four neighbours at `t` in [0, 1) between b and c:
    // exactly b at t = 0, so sound that is not being corrected passes as it is.
    float between(float a, float b, float c, float d, float t)
    {
        return b + 0.5f * t * (c - a + t * (2.0f * a - 5.0f * b + 4.0f * c - d + t * (3.0f * (b - c) + d - a)));
    }

}

AudioTimeline::AudioTimeline(std::uint32_t sample_rate_hz, std::uint32_t channels)
    : m_rate(std::max<std::int64_t>(sample_rate_hz, 1))
    , m_channels(std::max<std::uint32_t>(channels, 1))
    , m_before(m_channels, 0.0f)
{
}

void AudioTimeline::place(std::int64_t at_frame, std::span<const float> samples, std::vector<float>& out)
{
    const auto frames = std::int64_t(samples.size() / m_channels);
    if (frames == 0)
        return;
    samples = samples.first(std::size_t(frames) * m_channels);
    const std::int64_t slip = at_frame - m_next_at;
    // The stamps move by a few percent of a chunk at most while they
    // settle; a larger step is sound missing or sound twice.
    const std::int64_t jump = at_frame - m_stamp_end;
    m_stamp_end = at_frame + frames;
    const bool at_once = !m_started || m_cutting || std::llabs(jump) > frames_of(jump_us) + frames / 16
        || std::llabs(slip) > frames_of(spread_limit_us);
    if (at_once)
        place_at_once(at_frame, samples, out);
    else
        m_slip = slip;
    if (samples.empty())
        return;
    m_started = true;
    m_held.insert(m_held.end(), samples.begin(), samples.end());
    m_next_at += std::int64_t(samples.size() / m_channels);
    drain(out, false);
}

void AudioTimeline::flush(std::vector<float>& out) { drain(out, true); }

void AudioTimeline::place_at_once(std::int64_t at_frame, std::span<const float>& samples, std::vector<float>& out)
{
    drain(out, true);
    m_slip = 0;
    m_correcting = false;
    const std::int64_t slip = at_frame - m_next_at;
    if (slip > 0) {
        std::vector<float> silence(std::size_t(slip) * m_channels, 0.0f);
        emit(silence, out);
        std::fill(m_before.begin(), m_before.end(), 0.0f);
        m_next_at += slip;
    } else if (slip < 0) {
        m_cutting = std::size_t(-slip) * m_channels > samples.size();
        samples = samples.subspan(std::min(samples.size(), std::size_t(-slip) * m_channels));
        return;
    }
    m_cutting = false;
}

void AudioTimeline::begin_unit()
{
    if (m_slip == 0 || (!m_correcting && std::llabs(m_slip) < frames_of(start_slip_us))) {
        m_correcting = false;
        return;
    }
    m_correcting = true;
    m_unit = m_slip > 0 ? Unit::stretch : Unit::squeeze;
    m_unit_frames = std::clamp<std::int64_t>(frames_of(spread_us) / std::llabs(m_slip), min_unit_frames, max_unit_frames);
    const std::int64_t step = m_slip > 0 ? 1 : -1;
    m_next_at += step;
    m_slip -= step;
}

void AudioTimeline::drain(std::vector<float>& out, bool to_end)
{
    for (;;) {
        if (m_unit == Unit::none)
            begin_unit();
        if (m_unit == Unit::none) {
            pass_held(out);
            return;
        }
        const std::int64_t needed = m_unit_frames + (m_unit == Unit::stretch ? 1 : 2);
        if (std::int64_t(m_held.size() / m_channels) < needed) {
            if (!to_end)
                return;
            // The part ends first: the unit is given up, and what is held
            // goes as it is.
            const std::int64_t step = m_unit == Unit::stretch ? 1 : -1;
            m_next_at -= step;
            m_slip += step;
            m_unit = Unit::none;
            m_correcting = false;
            pass_held(out);
            return;
        }
        make_unit(out);
        m_unit = Unit::none;
    }
}

void AudioTimeline::make_unit(std::vector<float>& out)
{
    const std::int64_t n = m_unit_frames;
    const std::int64_t taken = m_unit == Unit::stretch ? n - 1 : n + 1;
    const std::size_t channels = m_channels;
    auto at = [&](std::int64_t frame, std::size_t channel) {
        return frame < 0 ? m_before[channel] : m_held[std::size_t(frame) * channels + channel];
    };
    std::vector<float> made(std::size_t(n) * channels);
    // Frame k of the unit lies k * taken / n frames into the held sound.
    for (std::int64_t k = 0; k < n; ++k) {
        const std::int64_t place = k * taken;
        const std::int64_t i = place / n;
        const float t = float(place % n) / float(n);
        for (std::size_t c = 0; c < channels; ++c)
            made[std::size_t(k) * channels + c] = between(at(i - 1, c), at(i, c), at(i + 1, c), at(i + 2, c), t);
    }
    emit(made, out);
    const auto used = m_held.begin() + std::ptrdiff_t(taken) * std::ptrdiff_t(channels);
    std::copy(used - std::ptrdiff_t(channels), used, m_before.begin());
    m_held.erase(m_held.begin(), used);
}

void AudioTimeline::pass_held(std::vector<float>& out)
{
    if (m_held.empty())
        return;
    emit(m_held, out);
    std::copy(m_held.end() - std::ptrdiff_t(m_channels), m_held.end(), m_before.begin());
    m_held.clear();
}

void AudioTimeline::emit(std::span<const float> frames, std::vector<float>& out)
{
    out.insert(out.end(), frames.begin(), frames.end());
    m_frames_out += std::int64_t(frames.size() / m_channels);
}

}
