#include "recorder/mic_layout.h"

#include "base/logs.h"
#include "recorder/placement.h"
#include "video/face.h"

#include <chrono>
#include <fmt/format.h>
#include <system_error>

namespace orvane::recorder {

namespace fs = std::filesystem;

namespace {

    fs::path with_extension(fs::path path, const char* extension) { return path.replace_extension(extension); }

}

std::expected<std::string, std::string> mix_mic_audio(
    const fs::path& recording, const fs::path& mic, const fs::path& output, const platform::MixProgress& progress)
{
    auto mixed = video::mix_mic_track(recording, mic, output, progress);
    if (mixed)
        return std::string("mix+sys+mic");
    base::geom_log(fmt::format("[video] mic mix merge failed: {}", mixed.error()));
    remove_quietly(output);
    auto added = video::merge_mic_track(recording, mic, output);
    if (!added)
        return std::unexpected(added.error());
    return std::string("sys+mic");
}

std::optional<fs::path> finish_mic_sidecar(
    const fs::path& recording, const std::optional<fs::path>& sidecar, bool merged, const ProbeAudio& probe)
{
    if (!sidecar)
        return std::nullopt;
    if (merged) {
        remove_quietly(*sidecar);
        return std::nullopt;
    }
    std::error_code error;
    const auto size = fs::file_size(*sidecar, error);
    if (error)
        return std::nullopt;
    if (size == 0) {
        remove_quietly(*sidecar);
        return std::nullopt;
    }
    auto kept = keep_mic_sidecar(recording, *sidecar, probe);
    base::geom_log(fmt::format("[video] mic merge: sidecar kept as {} (B1)", kept.string()));
    return kept;
}

fs::path mic_keep_name(const fs::path& recording)
{
    std::string stem = recording.stem().string();
    if (stem.empty())
        stem = "OV_Video";
    const fs::path folder = recording.parent_path();
    fs::path candidate = folder / fmt::format("{}-mic.m4a", stem);
    for (unsigned n = 1; exists_here(candidate); ++n)
        candidate = folder / fmt::format("{}-mic-{}.m4a", stem, n);
    return candidate;
}

fs::path keep_mic_sidecar(const fs::path& recording, const fs::path& sidecar, const ProbeAudio& probe)
{
    if (sidecar.extension() == ".m4a")
        return sidecar;
    if (auto readable = probe(sidecar); !readable) {
        base::geom_log(fmt::format("[video] mic sidecar unreadable ({}) -> kept hidden at {}", readable.error(), sidecar.string()));
        return sidecar;
    }
    const fs::path kept = mic_keep_name(recording);
    std::error_code error;
    fs::rename(sidecar, kept, error);
    if (error) {
        base::geom_log(fmt::format("[video] mic sidecar rename failed ({}) -> left at {}", error.message(), sidecar.string()));
        return sidecar;
    }
    return kept;
}

std::optional<fs::path> merge_mic_sidecar(
    const fs::path& recording, const fs::path& sidecar, const MixMic& mix, const ProbeAudio& probe)
{
    const auto started = std::chrono::steady_clock::now();
    std::error_code error;
    const auto size = fs::file_size(sidecar, error);
    if (error || size == 0) {
        remove_quietly(sidecar);
        return std::nullopt;
    }
    const fs::path merging = with_extension(recording, ".merging");
    const fs::path premerge = with_extension(recording, ".premerge");
    auto keep = [&] {
        auto kept = keep_mic_sidecar(recording, sidecar, probe);
        base::geom_log(fmt::format("[video] mic merge: sidecar kept as {}", kept.string()));
        return kept;
    };
    auto layout = mix(recording, sidecar, merging);
    if (!layout) {
        remove_quietly(merging);
        base::geom_log(fmt::format("[video] mic merge FAILED: {} (original kept)", layout.error()));
        return keep();
    }
    fs::rename(recording, premerge, error);
    if (error) {
        remove_quietly(merging);
        base::geom_log("[video] mic merge: backup rename failed, original kept");
        return keep();
    }
    fs::rename(merging, recording, error);
    if (error) {
        std::error_code ignored;
        fs::rename(premerge, recording, ignored);
        remove_quietly(merging);
        base::geom_log("[video] mic merge: replace failed, original kept");
        return keep();
    }
    remove_quietly(premerge);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    base::geom_log(fmt::format("[video] mic track merged in {}ms layout={}", elapsed.count(), *layout));
    remove_quietly(sidecar);
    return std::nullopt;
}

namespace {

    // A sound file is usable when its sound holds anything.
    std::expected<void, std::string> sound_present(const std::filesystem::path& file)
    {
        auto end = video::probe_audio(file);
        if (!end)
            return std::unexpected(end.error());
        return {};
    }

}

MicWork recording_mic_work()
{
    return { .mix = mix_mic_audio,
        .keep = [](const std::filesystem::path& recording,
                    const std::filesystem::path& sidecar) { return keep_mic_sidecar(recording, sidecar, sound_present); },
        .keep_name = mic_keep_name,
        .finish = [](const std::filesystem::path& recording, const std::optional<std::filesystem::path>& sidecar,
                      bool merged) { return finish_mic_sidecar(recording, sidecar, merged, sound_present); },
        .probe = sound_present };
}

}
