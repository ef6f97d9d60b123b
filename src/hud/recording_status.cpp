#include "hud/recording_status.h"

#include <cmath>

namespace orvane::hud {

namespace {

    namespace fs = std::filesystem;
    constexpr auto size_reuse = std::chrono::milliseconds(900);

    std::uint64_t size_or_zero(const fs::path& path)
    {
        std::error_code error;
        auto size = fs::file_size(path, error);
        return error ? 0 : size;
    }

    std::uint64_t whole_ms(std::chrono::steady_clock::duration d)
    {
        return d.count() <= 0 ? 0 : std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

    // The pages read a non-finite level as no meter at all, which the record's
    // number cannot carry; it shows as silence instead.
    double level(float value) { return std::isfinite(value) ? double(value) : 0.0; }

}

RecordingStatusReader::Sizes RecordingStatusReader::sizes_of(
    const RecorderSnapshot::Session& session, std::chrono::steady_clock::time_point now)
{
    std::lock_guard lock(m_mutex);
    if (m_cache && m_cache->output == session.output && now - m_cache->taken < size_reuse)
        return *m_cache;
    Sizes sizes { session.output, now, size_or_zero(session.output), std::nullopt };
    if (session.parts_folder) {
        std::error_code error;
        for (fs::directory_iterator it(*session.parts_folder, error), end; !error && it != end; it.increment(error))
            if (std::error_code kind; it->is_regular_file(kind))
                sizes.bytes += size_or_zero(it->path());
    }
    if (session.mic_sidecar)
        sizes.bytes += size_or_zero(*session.mic_sidecar);
    std::error_code error;
    auto parent = session.output.parent_path();
    auto space = fs::space(parent.empty() ? fs::path(".") : parent, error);
    if (!error)
        sizes.free_mb = space.available / (1024 * 1024);
    m_cache = sizes;
    return sizes;
}

commands::RecordingStatus RecordingStatusReader::read(
    const RecorderSnapshot& recorder, const AudioState& audio, std::chrono::steady_clock::time_point now)
{
    commands::RecordingStatus status;
    if (!recorder.session) {
        status.recording = recorder.countdown;
        status.countdown = recorder.countdown;
        status.standby = recorder.standby;
        if (recorder.countdown && recorder.countdown_deadline)
            status.countdown_ms = whole_ms(*recorder.countdown_deadline - now);
        return status;
    }
    const auto& session = *recorder.session;
    auto paused = session.paused_total.count() > 0 ? session.paused_total : std::chrono::steady_clock::duration {};
    if (session.pause_started)
        paused += now - *session.pause_started;
    auto sizes = sizes_of(session, now);
    status.recording = true;
    status.paused = session.paused;
    status.path = session.output.string();
    status.elapsed_ms = whole_ms(now - session.started - paused);
    status.replay = session.replay;
    status.saving = session.saving;
    status.following = session.following;
    status.window = session.window;
    if (session.window_notice == 1)
        status.notice = "window-border";
    else if (session.window_notice == 2)
        status.notice = "window-fallback";
    status.has_sys = audio.has_sys;
    status.has_mic = audio.has_mic;
    status.sys_muted = audio.sys_muted;
    status.mic_muted = audio.mic_muted;
    status.level_sys = level(audio.level_sys);
    status.level_mic = level(audio.level_mic);
    status.bytes = sizes.bytes;
    status.free_mb = sizes.free_mb;
    return status;
}

}
