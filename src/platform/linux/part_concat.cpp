#include "platform/part_concat.h"

#include "platform/linux/av_streams.h"

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace orvane::platform {

namespace {

    using namespace av;

    // The end (time plus duration) of the file's last packet of `type`, in
    // microseconds; nothing when it has none.
    std::optional<std::int64_t> last_end_us(const fs::path& path, AVMediaType type, std::int64_t* duration_sum = nullptr)
    {
        auto input = open_input(path);
        if (!input)
            return std::nullopt;
        AVFormatContext* in = input->get();
        int wanted = type == AVMEDIA_TYPE_AUDIO ? first_audio(in) : -1;
        PacketPtr packet(av_packet_alloc());
        std::optional<std::int64_t> end;
        std::int64_t sum = 0;
        while (av_read_frame(in, packet.get()) >= 0) {
            AVStream* stream = in->streams[packet->stream_index];
            bool ours = wanted >= 0 ? packet->stream_index == wanted : stream->codecpar->codec_type == type;
            if (ours && packet->pts != AV_NOPTS_VALUE) {
                std::int64_t at = av_rescale_q(packet->pts + packet->duration, stream->time_base, AV_TIME_BASE_Q);
                end = std::max(end.value_or(at), at);
            }
            if (ours && packet->duration > 0)
                sum += av_rescale_q(packet->duration, stream->time_base, AV_TIME_BASE_Q);
            av_packet_unref(packet.get());
        }
        if (duration_sum)
            *duration_sum = sum;
        return end;
    }

    std::uint64_t frames_of_us(std::int64_t us, std::uint32_t rate)
    {
        return us <= 0 ? 0 : std::uint64_t((__int128(us) * rate) / 1'000'000);
    }

    // A stream that ends this close to where the next part begins goes on
    // from its own end: no gap or overlap of its own for a small difference
    // between the streams' lengths.
    constexpr std::int64_t own_end_reach_us = 500'000;
    // The least a part's first packet follows the last of the part before
    // on a stream: more than one tick of any stream's time base.
    constexpr std::int64_t packet_spacing_us = 1'000;

    // The output's streams, one slot each in the first part's order; the
    // rebuilt sound's slot has no copied stream.
    struct Output {
        AVFormatContext* file = nullptr;
        std::vector<AVMediaType> types;
        std::vector<AVStream*> streams;
        AacTrack* track = nullptr; // the rebuilt sound; none: every stream is copied
    };

    struct Timeline {
        std::int64_t cumulative_us = 0; // where the next part begins
        std::vector<std::int64_t> offsets_us; // per slot: where the next part begins on that stream
        std::uint64_t written = 0; // frames of the rebuilt track so far
        std::int64_t lead = 0; // the sound's lag behind the video at part 2
        // Where the part being joined begins on its own timeline: the
        // encoder's priming, which its rebuilt sound drops, lies before it
        // on every stream (the part's muxer moved them all by it).
        std::int64_t zero_us = 0;
    };

    // One part's copied streams, each at its slot's offset.
    struct PartCopy {
        StreamCopier copier;
        std::map<int, std::size_t> slots; // input stream -> slot
    };

    // Each stream of the part goes to the first slot of its kind not yet
    // taken in this part; the rebuilt sound's slot takes the part's sound,
    // which is decoded apart. Nothing when no stream is copied and no sound
    // rebuilt: the part adds nothing.
    std::expected<std::optional<PartCopy>, std::string> open_part(
        const fs::path& part, const Output& output, const Timeline& line)
    {
        auto input = open_input(part);
        if (!input)
            return std::unexpected(input.error());
        std::map<int, AVStream*> targets;
        std::map<int, std::int64_t> offsets;
        std::map<int, std::size_t> slots;
        std::vector<bool> used(output.types.size(), false);
        for (unsigned s = 0; s < (*input)->nb_streams; ++s) {
            AVMediaType type = (*input)->streams[s]->codecpar->codec_type;
            for (std::size_t i = 0; i < output.types.size(); ++i)
                if (!used[i] && output.types[i] == type) {
                    used[i] = true;
                    if (output.streams[i]) {
                        targets[int(s)] = output.streams[i];
                        offsets[int(s)] = line.offsets_us[i];
                        slots[int(s)] = i;
                    }
                    break;
                }
        }
        if (targets.empty() && !output.track)
            return std::optional<PartCopy>();
        return std::optional(PartCopy { StreamCopier(std::move(*input), targets, std::move(offsets)), std::move(slots) });
    }

    // The part is written: the next begins after its longest copied stream,
    // and each stream goes on from its own end when that lies near there.
    // Ends count from the part's zero, so the time before it (a rebuilt
    // sound's dropped priming) is not added at every part; a stream's next
    // packet still comes after its last one.
    void close_part(const PartCopy& copy, Timeline& line)
    {
        line.cumulative_us += std::max<std::int64_t>(copy.copier.end_us() - line.zero_us, 0);
        std::vector<std::int64_t> next(line.offsets_us.size(), line.cumulative_us);
        for (const auto& [stream, slot] : copy.slots)
            if (auto end = copy.copier.end_us(stream)) {
                std::int64_t own = std::max<std::int64_t>(*end - line.zero_us, 0) + line.offsets_us[slot];
                if (std::abs(own - line.cumulative_us) <= own_end_reach_us)
                    next[slot] = own;
                if (auto last = copy.copier.last_start_us(stream))
                    next[slot] = std::max(next[slot], *last + line.offsets_us[slot] + packet_spacing_us);
            }
        line.offsets_us = std::move(next);
        line.zero_us = 0;
    }

    // One part's sound decoded, trimmed and corrected into the rebuilt
    // track, its other streams copied behind the sound's time.
    std::expected<void, std::string> rebuild_part(const Output& output, PartCopy& copy, const fs::path& part,
        const PartSound& note, std::size_t k, std::size_t count, Timeline& line, std::uint32_t rate, int channels,
        const std::function<void(std::string)>& log)
    {
        AVFormatContext* out = output.file;
        AacTrack& track = *output.track;
        const std::uint64_t expected = frames_of_us(line.cumulative_us, rate);
        if (k >= 1)
            log(fmt::format("[video] concat: part {} audio starts {:+.1f} ms from the video", k + 1,
                (double(line.written) - double(expected)) * 1000.0 / rate));
        const std::uint64_t half = rate / 2;
        std::uint64_t excess = 0;
        if (line.written + half < expected) {
            if (auto filled = track.write_silence(out, expected - line.written); !filled)
                return filled;
            line.written = expected;
        } else if (line.written > expected + half) {
            excess = line.written - expected;
        }
        std::optional<std::uint64_t> frames = note.frames;
        if (frames)
            *frames = *frames > excess ? *frames - excess : 0;
        const std::uint64_t limit = frames.value_or(UINT64_MAX);
        if (k == 1)
            line.lead = std::clamp<std::int64_t>(std::int64_t(line.written) - std::int64_t(expected), -std::int64_t(half), 0);

        auto pcm = PcmReader::open(part, int(rate), channels);
        if (!pcm)
            return std::unexpected(pcm.error());
        auto priming = pcm->priming_frames();
        if (!priming)
            return std::unexpected(priming.error());
        line.zero_us = std::int64_t(*priming) * 1'000'000 / rate;

        std::optional<DriftFilter> drift;
        if (frames) {
            auto video_end_us = last_end_us(part, AVMEDIA_TYPE_VIDEO);
            std::int64_t end_us
                = video_end_us ? *video_end_us - line.zero_us : std::int64_t(__int128(limit) * 1'000'000 / rate);
            std::int64_t lead = k + 1 == count ? 0 : line.lead;
            std::int64_t target = lead + std::int64_t(frames_of_us(end_us + line.cumulative_us, rate));
            auto plan = target >= 0 ? drift_plan(line.written, limit, std::uint64_t(target), rate) : std::nullopt;
            // The first part never repeats frames: its sound only starts late.
            if (plan && k == 0 && plan->moves <= 0)
                plan.reset();
            if (plan) {
                log(fmt::format("[video] concat: part {} audio moves by {} frames, one every {} frames", k + 1, plan->moves, plan->every));
                drift.emplace(*plan, rate, std::uint32_t(channels));
            }
        }

        for (std::uint64_t skipped = 0; skipped < note.skip + excess;) {
            auto dropped = pcm->read_some(std::size_t(std::min<std::uint64_t>(note.skip + excess - skipped, rate)));
            if (!dropped)
                return std::unexpected(dropped.error());
            if (dropped->empty())
                break;
            skipped += dropped->size() / std::size_t(channels);
        }
        auto write = [&](const std::vector<std::int16_t>& samples) -> std::expected<void, std::string> {
            line.written += samples.size() / std::size_t(channels);
            return track.write(out, samples);
        };
        std::uint64_t kept = 0;
        while (kept < limit) {
            auto got = pcm->read_some(std::size_t(std::min<std::uint64_t>(limit - kept, rate)));
            if (!got)
                return std::unexpected(got.error());
            if (got->empty())
                break;
            kept += got->size() / std::size_t(channels);
            if (auto written = write(drift ? drift->feed(*got) : *got); !written)
                return written;
            std::int64_t audio_us = std::int64_t(__int128(line.written) * 1'000'000 / rate) - line.cumulative_us;
            if (auto copied = copy.copier.copy_until(out, audio_us); !copied)
                return copied;
        }
        if (drift)
            if (auto written = write(drift->flush()); !written)
                return written;
        if (frames && kept < limit) {
            log(fmt::format("[video] concat: part {} audio is {} frames short", k + 1, limit - kept));
            if (auto filled = track.write_silence(out, limit - kept); !filled)
                return filled;
            line.written += limit - kept;
        }
        return {};
    }

    // The first part's streams into the output, the sound as a track of
    // its own when `track` is given. Nothing to copy fails.
    std::expected<Output, std::string> add_streams(
        AVFormatContext* out, const AVFormatContext* first, AacTrack* track, std::uint32_t rate, int channels)
    {
        Output output { .file = out, .track = track };
        for (unsigned s = 0; s < first->nb_streams; ++s) {
            const AVStream* from = first->streams[s];
            output.types.push_back(from->codecpar->codec_type);
            if (track && from->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) {
                if (auto opened = track->open(out, int(rate), channels); !opened)
                    return std::unexpected(opened.error());
                output.streams.push_back(nullptr);
            } else if (!(output.streams.emplace_back(copy_stream(out, from)))) {
                return std::unexpected(std::string("out of memory"));
            }
        }
        if (output.types.empty())
            return std::unexpected(std::string("先頭の断片にストリームがありません"));
        return output;
    }

    // Every part into `output`: its sound rebuilt from its note when there
    // are notes, then what is left of its streams copied. The length in
    // microseconds.
    std::expected<std::int64_t, std::string> write_parts(const Output& output, const std::vector<fs::path>& parts,
        const std::vector<PartSound>* notes, std::uint32_t rate, int channels, const ConcatProgress& progress,
        const std::function<void(std::string)>& log)
    {
        const std::uint64_t total = parts.size() * 1000;
        if (progress)
            progress(0, total);
        Timeline line { .offsets_us = std::vector<std::int64_t>(output.types.size(), 0) };
        for (std::size_t k = 0; k < parts.size(); ++k) {
            auto failed = [&](const std::string& error) {
                return std::unexpected(fmt::format("{}: {}", parts[k].filename().string(), error));
            };
            auto copy = open_part(parts[k], output, line);
            if (!copy)
                return failed(copy.error());
            if (!*copy)
                continue;
            if (output.track)
                if (auto rebuilt = rebuild_part(output, **copy, parts[k], (*notes)[k], k, parts.size(), line, rate, channels, log);
                    !rebuilt)
                    return failed(rebuilt.error());
            if (auto copied = (*copy)->copier.copy_until(output.file, INT64_MAX); !copied)
                return failed(copied.error());
            close_part(**copy, line);
            if (progress)
                progress((k + 1) * 1000, total);
        }
        std::int64_t length_us = 0;
        for (std::size_t i = 0; i < output.streams.size(); ++i)
            if (output.streams[i])
                length_us = std::max(length_us, line.offsets_us[i]);
        if (output.track)
            length_us = std::max(length_us, std::int64_t(__int128(line.written) * 1'000'000 / rate));
        return length_us;
    }

    // The join into a new file at `path` (nothing left there when it
    // fails): the sound rebuilt when `notes` are given. The length in ms.
    std::expected<std::uint64_t, std::string> join_into(const fs::path& path, const AVFormatContext* first,
        const std::vector<fs::path>& parts, const std::vector<PartSound>* notes, std::uint32_t rate, int channels,
        const ConcatProgress& progress, const std::function<void(std::string)>& log)
    {
        std::int64_t length_us = 0;
        auto written = write_output(path, [&](AVFormatContext* out) -> std::expected<void, std::string> {
            AacTrack track;
            auto streams = add_streams(out, first, notes ? &track : nullptr, rate, channels);
            if (!streams)
                return std::unexpected(streams.error());
            if (auto begun = begin(out, path); !begun)
                return begun;
            auto length = write_parts(*streams, parts, notes, rate, channels, progress, log);
            if (!length)
                return std::unexpected(length.error());
            length_us = *length;
            if (notes)
                if (auto finished = track.finish(out); !finished)
                    return finished;
            return end(out);
        });
        if (!written)
            return std::unexpected(written.error());
        return std::uint64_t(length_us / 1000);
    }

}

std::optional<DriftPlan> drift_plan(std::uint64_t written, std::uint64_t limit, std::uint64_t target, std::uint32_t rate)
{
    if (limit == 0)
        return std::nullopt;
    __int128 e = __int128(written) + __int128(limit) - __int128(target);
    __int128 size = e < 0 ? -e : e;
    if (size <= rate / 50)
        return std::nullopt;
    std::uint64_t m = std::uint64_t(std::min<__int128>(limit / 20'000, size));
    if (m == 0)
        return std::nullopt;
    return DriftPlan { e > 0 ? std::int64_t(m) : -std::int64_t(m), limit / m };
}

DriftFilter::DriftFilter(DriftPlan plan, std::uint32_t rate, std::uint32_t channels)
    : m_channels(std::max<std::uint32_t>(channels, 1))
    , m_moves_left(plan.moves)
    , m_period(std::max<std::uint64_t>(plan.every, 1))
    , m_countdown(m_period)
    , m_blend(std::min<std::uint64_t>(m_period == 1 ? 1 : m_period - 1, std::max<std::uint64_t>(rate / 750, 2)))
{
}

void DriftFilter::emit_frame(std::size_t at, std::vector<std::int16_t>& out)
{
    auto first = m_pending.begin() + std::ptrdiff_t(at * m_channels);
    out.insert(out.end(), first, first + std::ptrdiff_t(m_channels));
}

std::vector<std::int16_t> DriftFilter::feed(const std::vector<std::int16_t>& samples)
{
    m_pending.insert(m_pending.end(), samples.begin(), samples.end());
    std::vector<std::int16_t> out;
    const std::size_t frames = m_pending.size() / m_channels;
    std::size_t at = 0;
    auto frame = [&](std::size_t index) { return &m_pending[index * m_channels]; };
    auto blend_into = [&](const std::int16_t* current, const std::int16_t* other, float w) {
        for (std::size_t c = 0; c < m_channels; ++c) {
            float value = float(other[c]) * w + float(current[c]) * (1.0f - w);
            out.push_back(std::int16_t(std::clamp<long>(std::lround(value), -32768, 32767)));
        }
    };
    while (at < frames) {
        if (m_moves_left == 0) {
            while (at < frames)
                emit_frame(at++, out);
            break;
        }
        if (m_countdown > 0) {
            std::size_t n = std::size_t(std::min<std::uint64_t>(m_countdown, frames - at));
            for (std::size_t i = 0; i < n; ++i)
                emit_frame(at++, out);
            m_countdown -= n;
            if (m_countdown > 0)
                break;
            continue;
        }
        if (frames - at < m_blend + 1)
            break;
        // A repeat blends its first frame with the one written just before.
        std::vector<std::int16_t> before(frame(at), frame(at) + m_channels);
        if (out.size() >= m_channels)
            before.assign(out.end() - std::ptrdiff_t(m_channels), out.end());
        else if (!m_carry.empty())
            before = m_carry;
        for (std::uint64_t j = 0; j < m_blend; ++j) {
            float w = float(j + 1) / float(m_blend + 1);
            const std::int16_t* current = frame(at + j);
            const std::int16_t* other = m_moves_left > 0 ? frame(at + j + 1) : j > 0 ? frame(at + j - 1) : before.data();
            blend_into(current, other, w);
        }
        if (m_moves_left > 0) {
            // blend + 1 frames in, blend frames out.
            at += m_blend + 1;
            --m_moves_left;
        } else {
            // blend frames in, blend + 1 out: the last one twice.
            emit_frame(at + m_blend - 1, out);
            at += m_blend;
            ++m_moves_left;
        }
        m_countdown = m_period;
    }
    if (out.size() >= m_channels)
        m_carry.assign(out.end() - std::ptrdiff_t(m_channels), out.end());
    m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(at * m_channels));
    return out;
}

std::vector<std::int16_t> DriftFilter::flush() { return std::exchange(m_pending, {}); }

std::optional<std::uint64_t> coded_audio_frames(const fs::path& part, std::uint32_t rate)
{
    std::int64_t sum = 0;
    if (!last_end_us(part, AVMEDIA_TYPE_AUDIO, &sum))
        return std::nullopt;
    return std::uint64_t((__int128(sum) * rate + 500'000) / 1'000'000);
}

std::expected<std::uint64_t, std::string> concat_parts_rebuilt(const std::vector<fs::path>& parts,
    const std::vector<PartSound>& notes, const fs::path& output, const ConcatProgress& progress,
    const std::function<void(std::string)>& log)
{
    if (parts.empty())
        return std::unexpected(std::string("つなぐ断片がありません"));
    auto first = open_input(parts.front());
    if (!first)
        return std::unexpected(first.error());
    int audio_streams = 0;
    for (unsigned s = 0; s < (*first)->nb_streams; ++s)
        audio_streams += (*first)->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO;
    if (audio_streams != 1)
        return std::unexpected(fmt::format("音声が 1 本ではない（{} 本）", audio_streams));
    const AVCodecParameters* sound = (*first)->streams[first_audio(first->get())]->codecpar;
    std::uint32_t rate = sound->sample_rate > 0 ? std::uint32_t(sound->sample_rate) : 48000;
    int channels = sound->ch_layout.nb_channels > 0 ? std::min(sound->ch_layout.nb_channels, 2) : 2;
    for (const auto& note : notes)
        if (note.rate != rate)
            return std::unexpected(fmt::format("音声のレートが印と違う（{} Hz）", rate));
    return join_into(output, first->get(), parts, &notes, rate, channels, progress, log);
}

std::expected<std::uint64_t, std::string> concat_parts_copied(
    const std::vector<fs::path>& parts, const fs::path& output, const ConcatProgress& progress)
{
    if (parts.empty())
        return std::unexpected(std::string("つなぐ断片がありません"));
    auto first = open_input(parts.front());
    if (!first)
        return std::unexpected(first.error());
    return join_into(output, first->get(), parts, nullptr, 0, 0, progress, [](std::string) { });
}

}
