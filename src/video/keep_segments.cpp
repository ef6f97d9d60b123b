#include "video/keep_segments.h"

#include "base/logs.h"
#include "video/media_time.h"
#include "video/reencode.h"
#include "video/stream_copy.h"

#include <fmt/format.h>

#include <algorithm>

namespace orvane::video {

namespace {

    using Kind = AudioSelection::Kind;

    void drop_output(const fs::path& output)
    {
        std::error_code ignored;
        fs::remove(output, ignored);
    }

    bool has(const std::vector<std::uint32_t>& tracks, std::uint32_t track)
    {
        return std::find(tracks.begin(), tracks.end(), track) != tracks.end();
    }

}

AudioSelection AudioSelection::from_page(const std::vector<std::uint32_t>* tracks)
{
    if (!tracks)
        return all();
    if (tracks->empty())
        return no_audio();
    if (tracks->size() == 1)
        return one(tracks->front());
    return list(*tracks);
}

AudioSelection renumbered_for_three_tracks(const AudioSelection& selection)
{
    if (selection.kind == Kind::one && selection.tracks.front() < 2)
        return AudioSelection::one(selection.tracks.front() + 1);
    if (selection.kind == Kind::list && has(selection.tracks, 0) && has(selection.tracks, 1))
        return AudioSelection::one(0);
    return selection;
}

AudioSelection copy_selection(const AudioSelection& working, const std::vector<bool>& audio_copyable)
{
    const auto count = std::uint32_t(audio_copyable.size());
    if (working.kind == Kind::all && std::find(audio_copyable.begin(), audio_copyable.end(), false) != audio_copyable.end()) {
        std::vector<std::uint32_t> every;
        for (std::uint32_t t = 0; t < count; ++t)
            every.push_back(t);
        return AudioSelection::list(std::move(every));
    }
    if (working.kind == Kind::one && working.tracks.front() < count && !audio_copyable[working.tracks.front()])
        return AudioSelection::list({ working.tracks.front() });
    return working;
}

bool is_mp4_family_path(const fs::path& path)
{
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return extension == ".mp4" || extension == ".m4v" || extension == ".mov";
}

std::expected<KeepOutcome, std::string> keep_segments(const fs::path& source, const fs::path& output,
    const std::vector<Segment>& segments, const AudioSelection& selection, ConvertJob* job, TempOutputs& temps)
{
    if (segments.empty())
        return std::unexpected(std::string("残す区間がありません"));
    for (const Segment& s : segments)
        if (s.end_ms <= s.start_ms)
            return std::unexpected(std::string("終了位置が開始位置より前です"));
    auto probe = copy_codec_probe(source);
    if (!probe)
        return std::unexpected(probe.error());
    // A range past the video's end has nothing to keep, whichever way.
    for (std::size_t s = 0; s < segments.size(); ++s)
        if (probe->duration > 0 && ms_to_ticks(segments[s].start_ms) >= probe->duration)
            return std::unexpected(fmt::format("区間 {} に映像がありません", s + 1));
    const auto track_count = std::uint32_t(probe->audio_copyable.size());
    const AudioSelection working = track_count == 3 ? renumbered_for_three_tracks(selection) : selection;
    if (!probe->video_copyable) {
        base::stderr_line(fmt::format("[video] L656: video codec of {} is not MP4-copyable -> transcode\n", source.string()));
        return keep_segments_reencode(source, output, segments, working, track_count, job, temps);
    }
    const AudioSelection copied = copy_selection(working, probe->audio_copyable);
    const bool has_audio = copied.kind != Kind::none && track_count != 0;
    auto fits = cut_point_check(source, segments, has_audio);
    if (!fits || !*fits) {
        // Only the frames before each segment's next keyframe need encoding;
        // where the video cannot take frames of ours, all of it is encoded.
        auto heads = rebuild_heads(source, output, segments, copied, job);
        if (heads || (job && job->canceled()))
            return heads;
        base::stderr_line(fmt::format("[video] rebuild by heads of {} failed ({}) -> whole re-encode\n", source.string(), heads.error()));
        drop_output(output);
        auto rebuilt = keep_segments_reencode(source, output, segments, copied, track_count, job, temps);
        if (rebuilt) {
            rebuilt->rebuilt = true;
            return rebuilt;
        }
        if (job && job->canceled())
            return rebuilt;
        base::stderr_line(fmt::format("[video] rebuild of {} failed ({}) -> copy\n", source.string(), rebuilt.error()));
        drop_output(output);
    }
    auto copy = stream_copy(source, output, segments, copied, job);
    if (copy || is_mp4_family_path(source) || (job && job->canceled()))
        return copy;
    base::stderr_line(fmt::format("[video] L656: stream copy of {} failed ({}) -> transcode\n", source.string(), copy.error()));
    drop_output(output);
    return keep_segments_reencode(source, output, segments, copied, track_count, job, temps);
}

std::expected<KeptRange, std::string> keep_range(const fs::path& source, const fs::path& output, std::uint64_t start_ms,
    std::uint64_t end_ms, const AudioSelection& selection, ConvertJob* job, TempOutputs& temps)
{
    auto kept = keep_segments(source, output, { { start_ms, end_ms } }, selection, job, temps);
    if (!kept)
        return std::unexpected(kept.error());
    std::uint64_t start = kept->segment_actual_starts_ms.empty() ? start_ms : kept->segment_actual_starts_ms.front();
    return KeptRange { start, std::move(*kept) };
}

}
