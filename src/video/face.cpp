#include "video/face.h"

#include "video/media_worker.h"
#include "video/probes.h"

namespace orvane::video {

std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string> open_audio_writer(
    const std::filesystem::path& path, std::uint32_t rate, std::uint32_t channels)
{
    return platform::open_m4a_encoder(path,
        { .sample_rate_hz = rate, .channels = channels, .bit_rate = channels < 2 ? 128'000u : 192'000u });
}

std::expected<void, std::string> merge_mic_track(
    const std::filesystem::path& recording, const std::filesystem::path& mic, const std::filesystem::path& output)
{
    return run_media_worker<void>([&] { return platform::merge_mic_track(recording, mic, output); });
}

std::expected<void, std::string> mix_mic_track(const std::filesystem::path& recording, const std::filesystem::path& mic,
    const std::filesystem::path& output, const platform::MixProgress& progress)
{
    return run_media_worker<void>([&] { return platform::mix_mic_track(recording, mic, output, progress); });
}

const EditorRecorderSeams* editor_recorder_seams(const commands::StateRegistry& states)
{
    return states.get<EditorRecorderSeams>();
}

}
