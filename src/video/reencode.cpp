#include "video/reencode.h"

#include "base/logs.h"
#include "platform/media_files.h"
#include "video/frame_feed.h"
#include "video/h264_writer.h"
#include "video/media_time.h"
#include "video/pcm_mix.h"
#include "video/probes.h"
#include "video/stream_copy.h"

#include <fmt/format.h>

#include <cmath>

namespace orvane::video {

namespace {

    struct Encoded {
        std::vector<std::uint64_t> starts_ms;
        std::int64_t length = 0;
    };

    std::expected<Encoded, std::string> encode_video(const fs::path& temp, const fs::path& source,
        const std::vector<Segment>& segments, const EncodeSettings& settings, ConvertJob* job)
    {
        return run_media_worker<Encoded>([=]() -> std::expected<Encoded, std::string> {
            auto writer = H264Writer::open(temp, settings.width, settings.height, settings.fps, settings.bit_rate);
            if (!writer)
                return std::unexpected(writer.error());
            auto reader = platform::open_video_frames(source);
            if (!reader)
                return std::unexpected(reader.error());
            Encoded encoded;
            std::int64_t base = 0;
            for (const Segment& s : segments) {
                std::optional<std::uint64_t> first_ms;
                std::optional<std::string> failure;
                auto fed = feed_range_frames(**reader, s.start_ms, s.end_ms, job,
                    [&](std::uint64_t ms, platform::VideoFrameReader::Slot slot) -> std::expected<bool, std::string> {
                        if (!first_ms)
                            first_ms = ms;
                        std::int64_t offset = ms > *first_ms ? std::int64_t(ms - *first_ms) * ticks_per_ms : 0;
                        if (auto pushed = writer->push(**reader, slot, base + offset, job); !pushed)
                            return std::unexpected(pushed.error());
                        return true;
                    });
                if (!fed)
                    return std::unexpected(fed.error());
                if (!*fed || !first_ms)
                    return std::unexpected(std::string("区間に映像がありません"));
                encoded.starts_ms.push_back(*first_ms);
                base += s.end_ms > *first_ms ? ms_to_ticks(s.end_ms - *first_ms) : 0;
            }
            if (auto checked = job_checkpoint(job); !checked)
                return std::unexpected(checked.error());
            if (auto finished = writer->finish(base, job); !finished)
                return std::unexpected(finished.error());
            encoded.length = base;
            return encoded;
        });
    }

    void remove_here(const fs::path& path)
    {
        std::error_code ignored;
        fs::remove(path, ignored);
    }

    std::expected<void, std::string> move_into_place(const fs::path& temp, const fs::path& output)
    {
        std::error_code error;
        fs::rename(temp, output, error);
        if (error)
            return std::unexpected("rename: " + error.message());
        return {};
    }

}

EncodeSettings encode_settings(std::uint32_t width, std::uint32_t height, double fps, bool sparse)
{
    EncodeSettings out;
    out.width = width & ~1u;
    out.height = height & ~1u;
    if (out.width < 4)
        out.width = 2;
    if (out.height < 4)
        out.height = 2;
    out.fps = fps < 1 || !std::isfinite(fps) ? 30 : std::uint32_t(std::clamp<double>(std::round(fps), 1, 60));
    if (sparse)
        out.fps = std::min<std::uint32_t>(out.fps, 5);
    std::uint64_t bits = std::uint64_t(out.width) * out.height * out.fps / 10;
    out.bit_rate = std::uint32_t(std::clamp<std::uint64_t>(bits, 1'000'000, 20'000'000));
    return out;
}

std::vector<std::uint32_t> chosen_tracks(const AudioSelection& selection, std::uint32_t track_count)
{
    std::vector<std::uint32_t> out;
    switch (selection.kind) {
    case AudioSelection::Kind::none:
        break;
    case AudioSelection::Kind::all:
        for (std::uint32_t t = 0; t < track_count; ++t)
            out.push_back(t);
        break;
    case AudioSelection::Kind::one:
    case AudioSelection::Kind::list:
        for (std::uint32_t t : selection.tracks)
            if (t < track_count)
                out.push_back(t);
        break;
    }
    return out;
}

std::expected<MuxOutcome, std::string> mux_audio_tracks(const fs::path& source, const std::vector<std::uint32_t>& tracks,
    const fs::path& video, const fs::path& output_path, const std::vector<Segment>& ranges, ConvertJob* job)
{
    return run_media_worker<MuxOutcome>([=]() -> std::expected<MuxOutcome, std::string> {
        auto audio_input = platform::open_media_input(source);
        if (!audio_input)
            return std::unexpected("MFCreateSourceReaderFromURL(audio): " + audio_input.error());
        auto audio = audio_stream_indices(**audio_input);
        if (tracks.empty() || tracks.front() >= audio.size())
            return MuxOutcome {};
        const auto& first = (*audio_input)->streams()[std::size_t(audio[tracks.front()])];
        std::uint32_t rate = first.sample_rate ? first.sample_rate : 48'000;
        std::uint32_t channels = std::clamp<std::uint32_t>(first.channels ? first.channels : 2, 1, 2);
        std::vector<PcmSource> sources;
        std::uint32_t unreadable = 0;
        for (std::uint32_t track : tracks) {
            auto opened = PcmSource::open(source, track, rate, channels);
            if (opened) {
                sources.push_back(std::move(*opened));
                continue;
            }
            base::stderr_line(fmt::format("[video] L656: audio track {} unreadable: {}\n", track, opened.error()));
            ++unreadable;
        }
        if (sources.empty())
            return MuxOutcome { .unreadable = std::uint32_t(tracks.size()) };
        auto input = platform::open_media_input(video);
        if (!input)
            return std::unexpected("MFCreateSourceReaderFromURL(video): " + input.error());
        std::optional<int> picture;
        for (const auto& stream : (*input)->streams())
            if (stream.kind == platform::MediaKind::video && !picture)
                picture = stream.index;
        if (!picture)
            return std::unexpected("GetNativeMediaType(video): " + platform::missing_stream_text(platform::MediaKind::video));
        (*input)->select({ *picture });
        auto output = platform::open_media_output(output_path);
        if (!output)
            return std::unexpected("MFCreateSinkWriterFromURL(mux): " + output.error());
        auto video_stream = (*output)->add_copy(**input, *picture);
        if (!video_stream)
            return std::unexpected("AddStream(video): " + video_stream.error());
        auto sound = (*output)->add_aac(rate, channels);
        if (!sound)
            return std::unexpected("AddStream(aac): " + sound.error());
        if (auto begun = (*output)->begin(); !begun)
            return std::unexpected("BeginWriting: " + begun.error());
        std::vector<std::int64_t> ends;
        std::int64_t offset = 0;
        for (const Segment& r : ranges)
            ends.push_back(offset += r.end_ms > r.start_ms ? ms_to_ticks(r.end_ms - r.start_ms) : 0);
        AudioMixer mixer(std::move(sources), **output, *sound, rate, channels);
        std::size_t k = 0;
        if (auto sought = mixer.seek(ms_to_ticks(ranges[0].start_ms), ms_to_ticks(ranges[0].end_ms), 0); !sought)
            return std::unexpected(sought.error());
        auto next_range = [&]() -> std::expected<void, std::string> {
            if (auto rest = mixer.mix_until(INT64_MAX, job); !rest)
                return rest;
            ++k;
            return mixer.seek(ms_to_ticks(ranges[k].start_ms), ms_to_ticks(ranges[k].end_ms), ends[k - 1]);
        };
        while (true) {
            if (auto checked = job_checkpoint(job); !checked)
                return std::unexpected(checked.error());
            auto packet = (*input)->read();
            if (!packet)
                return std::unexpected("ReadSample(video): " + packet.error());
            if (!*packet)
                break;
            std::int64_t t = (*packet)->pts.value_or((*packet)->dts.value_or(0));
            while (k + 1 < ranges.size() && t >= ends[k])
                if (auto moved = next_range(); !moved)
                    return std::unexpected(moved.error());
            if (auto mixed = mixer.mix_until(t + ticks_per_second, job); !mixed)
                return std::unexpected(mixed.error());
            if (auto written = (*output)->write(*video_stream, **packet, t, (*packet)->dts.value_or(t)); !written)
                return std::unexpected("WriteSample(video): " + written.error());
        }
        if (auto rest = mixer.mix_until(INT64_MAX, job); !rest)
            return std::unexpected(rest.error());
        while (k + 1 < ranges.size())
            if (auto moved = next_range(); !moved)
                return std::unexpected(moved.error());
        if (auto rest = mixer.mix_until(INT64_MAX, job); !rest)
            return std::unexpected(rest.error());
        if (auto finished = (*output)->finish(); !finished)
            return std::unexpected("Finalize: " + finished.error());
        return MuxOutcome { MuxOutcome::Kind::muxed, unreadable };
    });
}

std::expected<KeepOutcome, std::string> keep_segments_reencode(const fs::path& source, const fs::path& output,
    const std::vector<Segment>& segments, const AudioSelection& selection, std::uint32_t track_count, ConvertJob* job,
    TempOutputs& temps)
{
    auto probed = probe_video(source);
    if (!probed)
        return std::unexpected(probed.error());
    bool sparse = sparse_video(source, probed->duration_ms).value_or(false);
    const EncodeSettings settings = encode_settings(probed->width, probed->height, probed->fps, sparse);
    const auto tracks = chosen_tracks(selection, track_count);
    if (output.parent_path().empty())
        return std::unexpected(std::string("missing output folder"));
    temps.sweep();
    auto temp = temps.create(output);
    if (!temp)
        return std::unexpected(temp.error());
    auto encoded = encode_video(temp->path(), source, segments, settings, job);
    if (!encoded)
        return std::unexpected(encoded.error());
    KeepOutcome outcome { .segment_actual_starts_ms = encoded->starts_ms, .duration_ms = ticks_to_ms(encoded->length), .transcoded = true };
    if (tracks.empty()) {
        if (auto moved = move_into_place(temp->path(), output); !moved)
            return std::unexpected(moved.error());
        return outcome;
    }
    if (auto checked = job_checkpoint(job); !checked)
        return std::unexpected(checked.error());
    std::vector<Segment> ranges;
    for (std::size_t s = 0; s < segments.size(); ++s)
        ranges.push_back({ encoded->starts_ms[s], segments[s].end_ms });
    auto muxed = mux_audio_tracks(source, tracks, temp->path(), output, ranges, job);
    if (muxed && muxed->kind == MuxOutcome::Kind::muxed) {
        if (muxed->unreadable > 0) {
            base::stderr_line(fmt::format("[video] E-5: {} audio track(s) could not be read -> saved the others\n", muxed->unreadable));
            outcome.audio_partly_dropped = true;
        }
        return outcome;
    }
    if (!muxed) {
        base::stderr_line(fmt::format("[video] L656: audio mux failed ({}) -> video only\n", muxed.error()));
        remove_here(output);
        if (auto checked = job_checkpoint(job); !checked)
            return std::unexpected(checked.error());
    }
    if (auto moved = move_into_place(temp->path(), output); !moved)
        return std::unexpected(moved.error());
    base::stderr_line("[video] B3: no audio track could be kept -> saved video only (audio_dropped)\n");
    outcome.audio_dropped = true;
    return outcome;
}

}
