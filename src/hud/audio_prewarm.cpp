#include "hud/audio_prewarm.h"

#include "base/logs.h"
#include "base/threads.h"

#include <chrono>
#include <fmt/format.h>

namespace orvane::hud {

PrewarmHandle spawn_audio_prewarm(settings::AppSettings settings, MakePrewarmFeed make, std::string label)
{
    return std::async(std::launch::async, [settings = std::move(settings), make = std::move(make), label = std::move(label)] {
        const auto& mode = settings.video_capture_audio;
        if (mode == "system_mic" || mode == "mic") {
            base::geom_log(fmt::format("[video] audio pre-warm skipped during {}: the mic opens when recording starts", label));
            return std::unique_ptr<RecordingAudioFeed>();
        }
        const auto started = std::chrono::steady_clock::now();
        std::unique_ptr<RecordingAudioFeed> feed;
        if (settings.video_format != "gif" && settings.video_format != "webp")
            feed = make(settings);
        if (feed && !feed->prewarm()) {
            feed->stop();
            feed.reset();
        }
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        base::geom_log(fmt::format("[video] audio pre-warmed in {}ms during {} ok={}", elapsed.count(), label, bool(feed)));
        return feed;
    });
}

std::unique_ptr<RecordingAudioFeed> join_prewarmed_audio(PrewarmHandle handle)
{
    if (!handle.valid())
        return nullptr;
    try {
        return handle.get();
    } catch (...) {
        return nullptr;
    }
}

void discard_prewarmed_audio(PrewarmHandle handle, std::string stopped_line)
{
    base::spawn_named(
        "ov-prewarm-stop", [handle = std::move(handle), stopped_line = std::move(stopped_line)]() mutable {
            if (auto feed = join_prewarmed_audio(std::move(handle))) {
                feed->stop();
                if (!stopped_line.empty())
                    base::geom_log(stopped_line);
            }
        });
}

void StandbyAudio::keep(PrewarmHandle handle)
{
    stop();
    std::lock_guard lock(m_mutex);
    m_handle = std::move(handle);
}

std::optional<PrewarmHandle> StandbyAudio::take()
{
    std::lock_guard lock(m_mutex);
    auto out = std::move(m_handle);
    m_handle.reset();
    return out;
}

void StandbyAudio::stop()
{
    if (auto handle = take())
        discard_prewarmed_audio(std::move(*handle), "[video] standby audio stopped");
}

}
