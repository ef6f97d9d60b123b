#include "hud/replay_buffer.h"

#include <algorithm>

namespace orvane::hud {

namespace {

    // The newest keyframe index at or before `limit_us`; the oldest keyframe
    // when none lies that early; -1 without any keyframe.
    std::ptrdiff_t start_for(const std::deque<platform::VideoPacket>& packets, std::int64_t limit_us)
    {
        std::ptrdiff_t oldest = -1;
        std::ptrdiff_t best = -1;
        for (std::size_t i = 0; i < packets.size(); ++i) {
            if (!packets[i].keyframe)
                continue;
            if (oldest < 0)
                oldest = std::ptrdiff_t(i);
            if (packets[i].pts_us <= limit_us)
                best = std::ptrdiff_t(i);
        }
        return best >= 0 ? best : oldest;
    }

    std::int64_t end_of(const platform::VideoPacket& p) { return p.pts_us + p.duration_us; }

}

std::chrono::seconds replay_length(std::uint32_t setting_seconds)
{
    return std::chrono::seconds(std::clamp<std::uint32_t>(setting_seconds, 10, 300));
}

ReplayRing::ReplayRing(platform::VideoStreamInfo info, std::chrono::microseconds keep)
    : m_info(std::move(info))
    , m_keep(keep)
{
}

std::int64_t ReplayRing::end_us() const
{
    std::int64_t end = 0;
    for (auto it = m_packets.rbegin(); it != m_packets.rend() && it - m_packets.rbegin() < 16; ++it)
        end = std::max(end, it->pts_us + it->duration_us); // B-frames: the latest presentation is among the last few
    return end;
}

void ReplayRing::push(platform::VideoPacket packet)
{
    std::lock_guard lock(m_mutex);
    m_bytes += packet.data.size();
    m_packets.push_back(std::move(packet));
    auto start = start_for(m_packets, end_us() - m_keep.count());
    for (std::ptrdiff_t i = 0; i < start; ++i) {
        m_bytes -= m_packets.front().data.size();
        m_packets.pop_front();
    }
    prune_audio();
}

void ReplayRing::set_audio(platform::AudioStreamInfo info)
{
    std::lock_guard lock(m_mutex);
    m_audio_info = std::move(info);
}

void ReplayRing::push_audio(platform::VideoPacket packet)
{
    std::lock_guard lock(m_mutex);
    m_bytes += packet.data.size();
    m_audio.push_back(std::move(packet));
    prune_audio();
}

void ReplayRing::prune_audio()
{
    // Sound ending before the oldest kept picture plays in no save; without
    // a picture yet, nothing is known to be old.
    if (m_packets.empty())
        return;
    const std::int64_t from = m_packets.front().pts_us;
    while (!m_audio.empty() && end_of(m_audio.front()) <= from) {
        m_bytes -= m_audio.front().data.size();
        m_audio.pop_front();
    }
}

void ReplayRing::set_keep(std::chrono::microseconds keep)
{
    std::lock_guard lock(m_mutex);
    m_keep = keep;
}

std::expected<ReplaySnapshot, std::string> ReplayRing::snapshot() const
{
    std::lock_guard lock(m_mutex);
    auto start = start_for(m_packets, end_us() - m_keep.count());
    if (start < 0)
        return std::unexpected(std::string(nothing_to_save));
    ReplaySnapshot taken { .video = { m_packets.begin() + start, m_packets.end() }, .audio = {} };
    const std::int64_t from = taken.video.front().pts_us;
    for (const auto& p : m_audio)
        if (end_of(p) > from)
            taken.audio.push_back(p);
    if (taken.audio.empty())
        return taken;
    // The sound is the clock: it runs without gaps, while the picture has
    // no packet while the screen is still, and the encoders hold back
    // different amounts. Pictures past the sound's end go, and the last one
    // stays on screen until the sound ends.
    const std::int64_t audio_end = end_of(taken.audio.back());
    while (!taken.video.empty() && taken.video.back().pts_us >= audio_end)
        taken.video.pop_back();
    if (taken.video.empty())
        return std::unexpected(std::string(nothing_to_save));
    auto last = std::max_element(taken.video.begin(), taken.video.end(),
        [](const auto& a, const auto& b) { return a.pts_us < b.pts_us; });
    last->duration_us = audio_end - last->pts_us;
    return taken;
}

std::expected<void, std::string> ReplayRing::save(
    const std::filesystem::path& path, const shell::TaskbarLink& taskbar) const
{
    // Copied under the lock, written outside it: the recording keeps pushing.
    auto packets = snapshot();
    if (!packets)
        return std::unexpected(packets.error());
    std::optional<platform::AudioTrack> sound;
    {
        std::lock_guard lock(m_mutex);
        if (m_audio_info && !packets->audio.empty())
            sound = platform::AudioTrack { *m_audio_info, std::move(packets->audio) };
    }
    auto saving = taskbar.start("replay");
    saving.set(0, packets->video.size());
    auto written = platform::write_video_packets(path, m_info, packets->video, sound ? &*sound : nullptr);
    saving.set(packets->video.size(), packets->video.size());
    return written;
}

std::size_t ReplayRing::buffered_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_bytes;
}

std::size_t ReplayRing::buffered_packets() const
{
    std::lock_guard lock(m_mutex);
    return m_packets.size();
}

}
