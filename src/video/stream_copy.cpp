#include "video/stream_copy.h"

#include "base/logs.h"
#include "platform/media_files.h"
#include "video/media_inputs.h"
#include "video/media_time.h"
#include "video/pcm_mix.h"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <optional>

namespace orvane::video {

namespace {

    using platform::MediaKind;
    using platform::MediaPacket;

    // A copied stream: where its packets come from and go.
    struct CopyMap {
        int source = -1;
        int target = -1;
        bool video = false;
    };

    // The streams as the copy orders them: video, then sound in track order.
    struct CopyPlan {
        std::vector<CopyMap> maps;
        std::optional<AudioMixer> mixer;
        bool partly_dropped = false;
    };

    std::expected<CopyPlan, std::string> plan_copy(const fs::path& source, platform::MediaInput& input,
        platform::MediaOutput& output, const AudioSelection& selection, const platform::HeadEncoder* head = nullptr)
    {
        CopyPlan plan;
        for (const auto& stream : input.streams())
            if (stream.kind == MediaKind::video) {
                auto target = output.add_copy(input, stream.index, plan.maps.empty() ? head : nullptr);
                if (!target)
                    return std::unexpected(target.error());
                plan.maps.push_back({ stream.index, *target, true });
            }
        const auto audio = audio_stream_indices(input);
        for (std::uint32_t track = 0; track < audio.size(); ++track) {
            bool wanted = selection.kind == AudioSelection::Kind::all
                || (selection.kind == AudioSelection::Kind::one && selection.tracks.front() == track);
            if (!wanted)
                continue;
            auto target = output.add_copy(input, audio[track]);
            if (!target)
                return std::unexpected(target.error());
            plan.maps.push_back({ audio[track], *target, false });
        }
        if (plan.maps.empty())
            return std::unexpected(std::string("ストリームがありません"));
        if (std::none_of(plan.maps.begin(), plan.maps.end(), [](const CopyMap& m) { return m.video; }))
            return std::unexpected(std::string("映像ストリームがありません"));
        if (selection.kind != AudioSelection::Kind::list)
            return plan;
        if (selection.tracks.empty() || selection.tracks.front() >= audio.size())
            return std::unexpected(std::string("ミックスする音声トラックがありません"));
        const auto& first = input.streams()[std::size_t(audio[selection.tracks.front()])];
        std::uint32_t rate = first.sample_rate ? first.sample_rate : 48'000;
        std::uint32_t channels = std::clamp<std::uint32_t>(first.channels ? first.channels : 2, 1, 2);
        auto sources = open_mix_sources(source, selection.tracks, rate, channels);
        if (!sources)
            return std::unexpected(sources.error());
        auto stream = output.add_aac(rate, channels);
        if (!stream)
            return std::unexpected(stream.error());
        plan.partly_dropped = sources->failed > 0;
        plan.mixer.emplace(std::move(sources->sources), output, *stream, rate, channels);
        return plan;
    }

    // Where the copy of a segment that starts at `start` (a whole millisecond
    // in ticks) seeks: the end of that millisecond. Records carry whole
    // milliseconds, so a keyframe at 20,133.33 ms is the one a start at
    // 20,133 ms names; a seek to the millisecond's beginning would land on
    // the keyframe before it, seconds early.
    std::int64_t copy_seek_point(std::int64_t start)
    {
        return start > INT64_MAX - ticks_per_ms ? start : start + ticks_per_ms - 1;
    }

    // One segment's packets onto the output's timeline at `position`.
    class SegmentCopy {
    public:
        SegmentCopy(CopyPlan& plan, platform::MediaOutput& output, std::vector<DecodeTimes>& decode_times,
            std::int64_t shift, std::int64_t position, std::int64_t end, ConvertJob* job)
            : m_plan(plan)
            , m_output(output)
            , m_decode_times(decode_times)
            , m_shift(shift)
            , m_position(position)
            , m_end(end)
            , m_job(job)
            , m_finished(plan.maps.size(), false)
        {
        }

        // The segment starts at `start` whatever the first packet, and its
        // video packets before `video_from` are left out (frames encoded
        // afresh stand in for them).
        void start_at(std::int64_t start, std::int64_t video_from)
        {
            m_start = start;
            m_video_from = video_from;
        }

        std::int64_t out_time(std::int64_t t) const { return t - *m_start + m_shift + m_position; }

        // A packet made for this segment's video: its decode time from the
        // video's generator.
        std::expected<void, std::string> write_made(const CopyMap& video, const MediaPacket& packet, std::int64_t pts)
        {
            const std::int64_t out = out_time(pts);
            const std::int64_t decode = std::max<std::int64_t>(m_decode_times[slot_of(video)].next(out), 0);
            if (m_plan.mixer)
                if (auto mixed = m_plan.mixer->mix_until(out + ticks_per_second, m_job); !mixed)
                    return mixed;
            return m_output.write(video.target, packet, out, decode);
        }

        // The segment's first video packet's time; none when it had none.
        std::expected<std::optional<std::int64_t>, std::string> run(platform::MediaInput& input)
        {
            if (m_start && m_plan.mixer && !m_mixer_placed) {
                m_mixer_placed = true;
                if (auto sought = m_plan.mixer->seek(*m_start, m_end, out_time(*m_start)); !sought)
                    return std::unexpected(sought.error());
            }
            while (std::find(m_finished.begin(), m_finished.end(), false) != m_finished.end()) {
                if (auto checked = job_checkpoint(m_job); !checked)
                    return std::unexpected(checked.error());
                auto packet = input.read();
                if (!packet)
                    return std::unexpected(packet.error());
                if (!*packet)
                    break;
                if (auto handled = take(**packet); !handled)
                    return std::unexpected(handled.error());
            }
            if (m_start && m_plan.mixer)
                if (auto mixed = m_plan.mixer->mix_until(INT64_MAX, m_job); !mixed)
                    return std::unexpected(mixed.error());
            return m_start;
        }

    private:
        std::expected<void, std::string> take(const MediaPacket& packet)
        {
            auto map = std::find_if(m_plan.maps.begin(), m_plan.maps.end(), [&](const CopyMap& m) { return m.source == packet.stream; });
            if (map == m_plan.maps.end() || !packet.pts)
                return {};
            std::size_t slot = std::size_t(map - m_plan.maps.begin());
            if (m_finished[slot])
                return {};
            const std::int64_t t = *packet.pts;
            if (!m_start) {
                if (!map->video) {
                    m_held.push_back(packet);
                    return {};
                }
                m_start = t;
                if (m_plan.mixer)
                    if (auto sought = m_plan.mixer->seek(t, m_end, out_time(t)); !sought)
                        return sought;
                for (const auto& held : m_held)
                    if (*held.pts >= t && *held.pts < m_end)
                        if (auto written = write(held, false); !written)
                            return written;
                m_held.clear();
            }
            if (t < *m_start || (map->video && t < m_video_from))
                return {};
            // A packet at the end belongs to what follows: the next segment's
            // first packet takes its place on the timeline.
            if (t >= m_end) {
                m_finished[slot] = true;
                return {};
            }
            return write(packet, map->video);
        }

        std::size_t slot_of(const CopyMap& map) const { return std::size_t(&map - m_plan.maps.data()); }

        std::expected<void, std::string> write(const MediaPacket& packet, bool video)
        {
            auto map = std::find_if(m_plan.maps.begin(), m_plan.maps.end(), [&](const CopyMap& m) { return m.source == packet.stream; });
            const std::int64_t out = out_time(*packet.pts);
            std::int64_t decode = out;
            if (video) {
                decode = std::max<std::int64_t>(m_decode_times[std::size_t(map - m_plan.maps.begin())].next(out), 0);
                if (m_plan.mixer)
                    if (auto mixed = m_plan.mixer->mix_until(out + ticks_per_second, m_job); !mixed)
                        return mixed;
            }
            return m_output.write(map->target, packet, out, decode);
        }

        CopyPlan& m_plan;
        platform::MediaOutput& m_output;
        std::vector<DecodeTimes>& m_decode_times;
        std::int64_t m_shift;
        std::int64_t m_position;
        std::int64_t m_end;
        ConvertJob* m_job;
        std::vector<bool> m_finished;
        std::optional<std::int64_t> m_start;
        std::int64_t m_video_from = INT64_MIN;
        bool m_mixer_placed = false;
        std::deque<MediaPacket> m_held;
    };

}

ReorderMeasure reorder_measure(const std::vector<std::int64_t>& times)
{
    if (times.size() < 2)
        return {};
    std::vector<std::int64_t> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    ReorderMeasure measure { .depth = 0 };
    for (std::size_t i = 0; i < times.size(); ++i) {
        auto j = std::size_t(std::lower_bound(sorted.begin(), sorted.end(), times[i]) - sorted.begin());
        if (i >= j)
            measure.depth = std::max<std::uint64_t>(measure.depth, i - j);
    }
    std::int64_t span = sorted.back() - sorted.front();
    measure.frame_duration = std::max<std::int64_t>(span / std::int64_t(times.size() - 1), 1);
    if (measure.frame_duration < 2)
        measure.frame_duration = 1;
    return measure;
}

ReorderMeasure reorder_depth(const fs::path& path, int stream)
{
    auto input = platform::open_media_input(path);
    if (!input)
        return {};
    (*input)->select({ stream });
    std::vector<std::int64_t> times;
    while (times.size() < 900) {
        auto packet = (*input)->read();
        if (!packet || !*packet)
            break;
        if ((*packet)->pts)
            times.push_back(*(*packet)->pts);
    }
    return reorder_measure(times);
}

std::int64_t DecodeTimes::next(std::int64_t pts)
{
    m_window.push(pts);
    std::int64_t candidate;
    if (m_window.size() > m_measure.depth) {
        candidate = m_window.top();
        m_window.pop();
    } else {
        std::uint64_t missing = m_seen <= m_measure.depth ? m_measure.depth - m_seen : 0;
        candidate = m_window.top() - std::int64_t(missing) * m_measure.frame_duration;
    }
    std::int64_t decode = std::min(candidate, pts);
    m_last = decode > m_last ? decode : m_last + 1;
    ++m_seen;
    return m_last;
}

std::expected<CopyProbe, std::string> copy_codec_probe(const fs::path& path)
{
    return run_media_worker<CopyProbe>([path]() -> std::expected<CopyProbe, std::string> {
        auto input = platform::open_media_input(path);
        if (!input)
            return std::unexpected(input.error());
        auto video = first_stream_of(**input, MediaKind::video);
        if (!video)
            return std::unexpected(std::string("映像ストリームがありません"));
        CopyProbe probe { .video_copyable = (*input)->streams()[std::size_t(*video)].mp4_copyable, .duration = (*input)->duration() };
        for (int index : audio_stream_indices(**input))
            probe.audio_copyable.push_back((*input)->streams()[std::size_t(index)].mp4_copyable);
        return probe;
    });
}

std::expected<bool, std::string> cut_point_check(const fs::path& path, const std::vector<Segment>& segments, bool has_audio)
{
    return run_media_worker<bool>([=]() -> std::expected<bool, std::string> {
        auto opened = open_first_stream(path, MediaKind::video);
        if (!opened)
            return std::unexpected(opened.error());
        auto& input = opened->input;
        auto first_pts = [&]() -> std::optional<std::int64_t> {
            while (true) {
                auto packet = input->read();
                if (!packet || !*packet)
                    return std::nullopt;
                if ((*packet)->pts)
                    return *(*packet)->pts;
            }
        };
        for (const Segment& s : segments) {
            const std::uint64_t length = s.end_ms > s.start_ms ? s.end_ms - s.start_ms : 0;
            if (!input->seek(copy_seek_point(ms_to_ticks(s.start_ms))))
                return false;
            auto landed_at = first_pts();
            if (!landed_at)
                return false;
            const std::uint64_t landed = ticks_to_ms(*landed_at);
            const std::uint64_t gap = s.start_ms > landed ? s.start_ms - landed : 0;
            if (gap > 100 && (gap >= 3001 || 4 * gap > length))
                return false;
            if (has_audio)
                continue;
            std::uint64_t last = landed;
            if (input->seek(ms_to_ticks(s.end_ms)))
                while (auto at = first_pts()) {
                    if (ticks_to_ms(*at) > s.end_ms)
                        break;
                    last = std::max(last, ticks_to_ms(*at));
                }
            const std::uint64_t tail = s.end_ms > last ? s.end_ms - last : 0;
            if (tail >= 1001 && 4 * tail > length)
                return false;
        }
        return true;
    });
}

namespace {

    // Where a segment's copy may start: the keyframe at or before its start,
    // and the next keyframe after its start (the segment's end when none
    // comes before it).
    struct Keyframes {
        std::int64_t before = 0;
        std::int64_t after = 0;
    };
    std::expected<std::optional<Keyframes>, std::string> keyframes_around(
        platform::MediaInput& input, int video, std::int64_t start, std::int64_t end)
    {
        input.select({ video });
        if (auto sought = input.seek(copy_seek_point(start)); !sought)
            return std::unexpected(sought.error());
        std::optional<Keyframes> found;
        while (true) {
            auto packet = input.read();
            if (!packet)
                return std::unexpected(packet.error());
            if (!*packet || !(*packet)->pts)
                break;
            const std::int64_t t = *(*packet)->pts;
            if (!found) {
                found = Keyframes { t, end };
                continue;
            }
            if ((*packet)->keyframe && t > start) {
                found->after = std::min(t, end);
                break;
            }
            if (t >= end)
                break;
        }
        return found;
    }

    // The frames from `start` up to `until` (the picture on show at the
    // start first), encoded and written in front of the segment's copy.
    std::expected<void, std::string> write_head(platform::VideoFrameReader& reader, platform::HeadEncoder& encoder,
        SegmentCopy& copy, const CopyMap& video, std::int64_t start, std::int64_t until, ConvertJob* job)
    {
        using Slot = platform::VideoFrameReader::Slot;
        std::vector<std::uint8_t> frame(std::size_t(reader.width()) * reader.height() * 4);
        bool held = false, first = true;
        auto put = [&](Slot slot, std::int64_t at) -> std::expected<void, std::string> {
            if (auto copied = reader.copy(slot, frame, reader.width(), reader.height()); !copied)
                return copied;
            auto packets = encoder.encode(frame, at, first);
            first = false;
            if (!packets)
                return std::unexpected(packets.error());
            for (const auto& packet : *packets)
                if (auto written = copy.write_made(video, packet, *packet.pts); !written)
                    return written;
            return {};
        };
        if (auto sought = reader.seek(start); !sought)
            return sought;
        while (true) {
            if (auto checked = job_checkpoint(job); !checked)
                return checked;
            auto next = reader.next();
            if (!next)
                return std::unexpected("ReadSample: " + next.error());
            if (!*next || **next >= until)
                break;
            if (**next + ticks_per_ms < start) {
                reader.hold();
                held = true;
                continue;
            }
            if (held && first && **next > start + ticks_per_ms)
                if (auto written = put(Slot::held, start); !written)
                    return written;
            if (auto written = put(Slot::current, std::max(**next, start)); !written)
                return written;
        }
        if (first && held)
            return put(Slot::held, start);
        return {};
    }

    // The segments one after another: copied from the keyframe at or before
    // each start, or, with `heads`, from each start exactly, the frames
    // before its next keyframe encoded afresh.
    std::expected<KeepOutcome, std::string> copy_segments(const fs::path& source, const fs::path& output_path,
        const std::vector<Segment>& segments, const AudioSelection& selection, ConvertJob* job, bool heads)
    {
        if (auto checked = job_checkpoint(job); !checked)
            return std::unexpected(checked.error());
        auto input = platform::open_media_input(source);
        if (!input)
            return std::unexpected(input.error());
        std::unique_ptr<platform::HeadEncoder> encoder;
        std::unique_ptr<platform::VideoFrameReader> frames;
        if (heads) {
            auto video = first_stream_of(**input, MediaKind::video);
            if (!video)
                return std::unexpected(std::string("映像ストリームがありません"));
            double fps = (*input)->streams()[std::size_t(*video)].stated_fps;
            auto opened = platform::open_head_encoder(**input, *video, std::uint32_t(std::clamp(std::lround(fps > 0 ? fps : 30), 1l, 120l)));
            if (!opened)
                return std::unexpected(opened.error());
            encoder = std::move(*opened);
            auto reader = platform::open_video_frames(source);
            if (!reader)
                return std::unexpected(reader.error());
            frames = std::move(*reader);
        }
        auto output = platform::open_media_output(output_path);
        if (!output)
            return std::unexpected(output.error());
        auto plan = plan_copy(source, **input, **output, selection, encoder.get());
        if (!plan)
            return std::unexpected(plan.error());
        if (auto begun = (*output)->begin(); !begun)
            return std::unexpected(begun.error());
        std::vector<DecodeTimes> decode_times;
        ReorderMeasure measure;
        for (const auto& map : plan->maps) {
            if (map.video && decode_times.empty()) {
                measure = reorder_depth(source, map.source);
                if (measure.depth > 0)
                    base::stderr_line(fmt::format("[video_convert] cut_copy: reorder depth {} frame {}us -> synth DTS\n",
                        measure.depth, measure.frame_duration / 10));
            }
            decode_times.emplace_back(measure);
        }
        const std::int64_t shift = std::int64_t(measure.depth) * measure.frame_duration;
        const std::int64_t length = (*input)->duration();
        std::vector<int> selected;
        for (const auto& map : plan->maps)
            selected.push_back(map.source);
        const CopyMap& video = *std::find_if(plan->maps.begin(), plan->maps.end(), [](const CopyMap& m) { return m.video; });
        KeepOutcome outcome { .transcoded = heads, .audio_partly_dropped = plan->partly_dropped, .rebuilt = heads };
        std::int64_t position = 0;
        for (std::size_t s = 0; s < segments.size(); ++s) {
            if (auto checked = job_checkpoint(job); !checked)
                return std::unexpected(checked.error());
            const std::int64_t start = ms_to_ticks(segments[s].start_ms);
            std::int64_t end = ms_to_ticks(segments[s].end_ms);
            if (length > 0)
                end = std::min(end, length);
            if (start >= end)
                return std::unexpected(fmt::format("区間 {} に映像がありません", s + 1));
            std::optional<Keyframes> keys;
            if (heads) {
                auto found = keyframes_around(**input, video.source, start, end);
                if (!found)
                    return std::unexpected(found.error());
                keys = *found;
            }
            (*input)->select(selected);
            if (auto sought = (*input)->seek(copy_seek_point(start)); !sought)
                return std::unexpected(fmt::format("SetCurrentPosition(seg {}): {}", s, sought.error()));
            SegmentCopy copy(*plan, **output, decode_times, shift, position, end, job);
            if (keys && keys->before + ticks_per_ms < start) {
                copy.start_at(start, keys->after);
                if (auto written = write_head(*frames, *encoder, copy, video, start, keys->after, job); !written)
                    return std::unexpected(written.error());
            }
            auto began = copy.run(**input);
            if (!began)
                return std::unexpected(began.error());
            if (!*began)
                return std::unexpected(fmt::format("区間 {} に映像がありません", s + 1));
            outcome.segment_actual_starts_ms.push_back(ticks_to_ms(**began));
            position += std::max<std::int64_t>(end - **began, 0);
        }
        if (auto checked = job_checkpoint(job); !checked)
            return std::unexpected(checked.error());
        if (auto finished = (*output)->finish(); !finished)
            return std::unexpected(finished.error());
        outcome.duration_ms = ticks_to_ms(position);
        return outcome;
    }

}

std::expected<KeepOutcome, std::string> stream_copy(const fs::path& source, const fs::path& output_path,
    const std::vector<Segment>& segments, const AudioSelection& selection, ConvertJob* job)
{
    return run_media_worker<KeepOutcome>([=] { return copy_segments(source, output_path, segments, selection, job, false); });
}

std::expected<KeepOutcome, std::string> rebuild_heads(const fs::path& source, const fs::path& output_path,
    const std::vector<Segment>& segments, const AudioSelection& selection, ConvertJob* job)
{
    return run_media_worker<KeepOutcome>([=] { return copy_segments(source, output_path, segments, selection, job, true); });
}

std::expected<bool, std::string> sparse_video(const fs::path& path, std::uint64_t duration_ms)
{
    return run_media_worker<bool>([=]() -> std::expected<bool, std::string> {
        auto opened = open_first_stream(path, MediaKind::video);
        if (!opened)
            return std::unexpected(opened.error());
        auto& input = opened->input;
        std::uint64_t read = 0;
        std::uint64_t last_ms = 0;
        bool ended = false;
        while (read < 300) {
            auto packet = input->read();
            if (!packet)
                return std::unexpected(packet.error());
            if (!*packet) {
                ended = true;
                break;
            }
            ++read;
            if ((*packet)->pts)
                last_ms = ticks_to_ms(*(*packet)->pts);
        }
        if (ended)
            last_ms = std::max(last_ms, duration_ms);
        return read * 1000 < 2 * last_ms;
    });
}

}
