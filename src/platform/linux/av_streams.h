#pragma once

// Media pieces shared by the recording files' audio work: inputs, a track
// decoded to 16-bit frames, packet copying between files, an AAC track
// encoded from frames, and output files that leave nothing when they fail.

#include "platform/linux/av_handles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cstdint>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orvane::platform::av {

namespace fs = std::filesystem;

// The frames an AAC encoder emits before the first frame it was given.
inline constexpr std::int64_t aac_priming_frames = 1024;

struct SwrCloser {
    void operator()(SwrContext* context) const { swr_free(&context); }
};
using SwrPtr = std::unique_ptr<SwrContext, SwrCloser>;

inline std::expected<InputPtr, std::string> open_input(const fs::path& path)
{
    AVFormatContext* raw = nullptr;
    int code = av::open_input_bounded(&raw, path.c_str());
    if (code < 0)
        return std::unexpected(path.filename().string() + ": " + av::text(code));
    InputPtr input(raw);
    code = avformat_find_stream_info(raw, nullptr);
    if (code < 0)
        return std::unexpected(path.filename().string() + ": " + av::text(code));
    return input;
}

inline int first_audio(const AVFormatContext* input)
{
    for (unsigned s = 0; s < input->nb_streams; ++s)
        if (input->streams[s]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO)
            return int(s);
    return -1;
}

inline std::int64_t duration_us(const AVFormatContext* input)
{
    return input->duration == AV_NOPTS_VALUE ? 0 : std::max<std::int64_t>(input->duration, 0);
}

// A file's first audio track decoded to interleaved 16-bit samples at a
// fixed rate and channel count, read as a run of frames from the start;
// a track that begins late is preceded by silence and one that ends early
// is followed by it.
class PcmReader {
public:
    static std::expected<PcmReader, std::string> open(const fs::path& path, int rate, int channels)
    {
        PcmReader reader;
        auto input = open_input(path);
        if (!input)
            return std::unexpected(input.error());
        reader.m_input = std::move(*input);
        reader.m_stream = first_audio(reader.m_input.get());
        if (reader.m_stream < 0)
            return std::unexpected(path.filename().string() + ": no audio");
        AVStream* stream = reader.m_input->streams[reader.m_stream];
        const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!codec)
            return std::unexpected(path.filename().string() + ": no decoder");
        reader.m_decoder.reset(avcodec_alloc_context3(codec));
        avcodec_parameters_to_context(reader.m_decoder.get(), stream->codecpar);
        reader.m_decoder->pkt_timebase = stream->time_base;
        if (int code = avcodec_open2(reader.m_decoder.get(), codec, nullptr); code < 0)
            return std::unexpected("decoder: " + av::text(code));
        reader.m_rate = rate;
        reader.m_channels = channels;
        reader.m_time_base = stream->time_base;
        reader.m_packet.reset(av_packet_alloc());
        reader.m_frame.reset(av_frame_alloc());
        return reader;
    }

    // Exactly `frames` frames, silence where the track has none.
    std::expected<std::vector<std::int16_t>, std::string> read(std::size_t frames)
    {
        auto out = read_some(frames);
        if (out)
            out->resize(frames * std::size_t(m_channels), 0);
        return out;
    }

    // At most `frames` frames: fewer only at the track's end.
    std::expected<std::vector<std::int16_t>, std::string> read_some(std::size_t frames)
    {
        const std::size_t wanted = frames * std::size_t(m_channels);
        while (m_pending.size() < wanted && !m_ended)
            if (auto more = decode_more(); !more)
                return std::unexpected(more.error());
        std::size_t take = std::min(wanted, m_pending.size());
        std::vector<std::int16_t> out(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
        return out;
    }

    int channels() const { return m_channels; }

    // The frames of encoder priming the track's start loses, at the
    // reader's rate: where its sound begins on the file's timeline. Decodes
    // up to the first frame to know.
    std::expected<std::size_t, std::string> priming_frames()
    {
        while (!m_resampler && !m_ended)
            if (auto more = decode_more(); !more)
                return std::unexpected(more.error());
        return m_priming;
    }

private:
    std::expected<void, std::string> decode_more()
    {
        int code = av_read_frame(m_input.get(), m_packet.get());
        if (code < 0) {
            avcodec_send_packet(m_decoder.get(), nullptr);
            m_ended = true;
        } else {
            bool ours = m_packet->stream_index == m_stream;
            if (ours && !m_first_pts)
                m_first_pts = m_packet->pts;
            if (ours)
                code = avcodec_send_packet(m_decoder.get(), m_packet.get());
            av_packet_unref(m_packet.get());
            if (!ours)
                return {};
            // A damaged packet is heard as nothing, not as the end.
            if (code < 0 && code != AVERROR(EAGAIN))
                return {};
        }
        while ((code = avcodec_receive_frame(m_decoder.get(), m_frame.get())) >= 0) {
            auto converted = convert(m_frame.get());
            av_frame_unref(m_frame.get());
            if (!converted)
                return converted;
        }
        if (code != AVERROR(EAGAIN) && code != AVERROR_EOF)
            return std::unexpected("decode: " + av::text(code));
        return {};
    }

    std::expected<void, std::string> convert(AVFrame* frame)
    {
        if (!m_resampler) {
            AVChannelLayout out_layout;
            av_channel_layout_default(&out_layout, m_channels);
            SwrContext* raw = nullptr;
            int code = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_S16, m_rate, &frame->ch_layout,
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&out_layout);
            if (code < 0 || !raw || (code = swr_init(raw)) < 0) {
                swr_free(&raw);
                return std::unexpected("resample: " + av::text(code));
            }
            m_resampler.reset(raw);
            // A track that starts after the file's zero starts after
            // that much silence.
            std::int64_t start = frame->best_effort_timestamp;
            if (start != AV_NOPTS_VALUE && start > 0) {
                std::int64_t lead = av_rescale_q(start, m_time_base, AVRational { 1, m_rate });
                m_pending.insert(m_pending.end(), std::size_t(lead) * std::size_t(m_channels), std::int16_t(0));
            }
            // AAC in a fragmented MP4 names no encoder delay: its first
            // packet starts at 0 and decodes to the encoder's 1024 frames of
            // priming, which are no sound of the recording. A file that
            // names the delay starts before 0 and the decoder drops it.
            if (m_decoder->codec_id == AV_CODEC_ID_AAC && m_first_pts && *m_first_pts >= 0)
                m_drop = m_priming = std::size_t(av_rescale(aac_priming_frames, m_rate, frame->sample_rate));
        }
        int room = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
        std::vector<std::int16_t> buffer(std::size_t(std::max(room, 0)) * std::size_t(m_channels));
        std::uint8_t* out[1] = { reinterpret_cast<std::uint8_t*>(buffer.data()) };
        int got = swr_convert(m_resampler.get(), out, room, const_cast<const std::uint8_t**>(frame->extended_data),
            frame->nb_samples);
        if (got < 0)
            return std::unexpected("resample: " + av::text(got));
        std::size_t dropped = std::min(m_drop, std::size_t(got));
        m_drop -= dropped;
        m_pending.insert(m_pending.end(), buffer.begin() + std::ptrdiff_t(dropped) * m_channels,
            buffer.begin() + std::ptrdiff_t(got) * m_channels);
        return {};
    }

    InputPtr m_input;
    CodecPtr m_decoder;
    SwrPtr m_resampler;
    PacketPtr m_packet;
    FramePtr m_frame;
    AVRational m_time_base { 1, 1 };
    int m_stream = -1;
    int m_rate = 48000;
    int m_channels = 2;
    bool m_ended = false;
    std::optional<std::int64_t> m_first_pts;
    std::size_t m_drop = 0; // frames of encoder priming still to drop
    std::size_t m_priming = 0; // all of it
    std::deque<std::int16_t> m_pending;
};

// Copies packets of chosen streams of one input into the output, up to a
// time, so that the streams of both inputs interleave in the file.
class StreamCopier {
public:
    // `offsets_us` (by input stream; none: 0) is added to the times of that
    // stream's packets: where the input begins on that stream's timeline in
    // the output.
    StreamCopier(InputPtr input, std::map<int, AVStream*> targets, std::map<int, std::int64_t> offsets_us = {})
        : m_input(std::move(input))
        , m_targets(std::move(targets))
        , m_packet(av_packet_alloc())
        , m_offsets_us(std::move(offsets_us))
    {
    }

    // The largest end (time plus duration) of the packets copied, in the
    // input's own microseconds; 0 before any.
    std::int64_t end_us() const
    {
        std::int64_t end = 0;
        for (const auto& [stream, at] : m_ends_us)
            end = std::max(end, at);
        return end;
    }

    // The same for one input stream; nothing when none of its packets was
    // copied.
    std::optional<std::int64_t> end_us(int stream) const
    {
        auto found = m_ends_us.find(stream);
        return found == m_ends_us.end() ? std::nullopt : std::optional(found->second);
    }

    // The latest time a packet of one input stream was copied at, in the
    // input's own microseconds; nothing when none was.
    std::optional<std::int64_t> last_start_us(int stream) const
    {
        auto found = m_starts_us.find(stream);
        return found == m_starts_us.end() ? std::nullopt : std::optional(found->second);
    }

    // Every packet whose decoding time is before `until_us` (the input's own
    // time).
    std::expected<void, std::string> copy_until(AVFormatContext* output, std::int64_t until_us)
    {
        while (!m_ended) {
            if (!m_held) {
                if (av_read_frame(m_input.get(), m_packet.get()) < 0) {
                    m_ended = true;
                    break;
                }
                if (!m_targets.contains(m_packet->stream_index)) {
                    av_packet_unref(m_packet.get());
                    continue;
                }
                m_held = true;
            }
            AVStream* in = m_input->streams[m_packet->stream_index];
            std::int64_t at = m_packet->dts != AV_NOPTS_VALUE ? m_packet->dts : m_packet->pts;
            if (at != AV_NOPTS_VALUE && av_rescale_q(at, in->time_base, AV_TIME_BASE_Q) >= until_us)
                break;
            AVStream* out = m_targets.at(m_packet->stream_index);
            if (m_packet->pts != AV_NOPTS_VALUE) {
                std::int64_t end = av_rescale_q(
                    m_packet->pts + std::max<std::int64_t>(m_packet->duration, 0), in->time_base, AV_TIME_BASE_Q);
                auto [known, fresh] = m_ends_us.try_emplace(m_packet->stream_index, end);
                if (!fresh)
                    known->second = std::max(known->second, end);
                std::int64_t start = av_rescale_q(m_packet->pts, in->time_base, AV_TIME_BASE_Q);
                auto [latest, first] = m_starts_us.try_emplace(m_packet->stream_index, start);
                if (!first)
                    latest->second = std::max(latest->second, start);
            }
            auto offset = m_offsets_us.find(m_packet->stream_index);
            std::int64_t shift
                = offset == m_offsets_us.end() ? 0 : av_rescale_q(offset->second, AV_TIME_BASE_Q, in->time_base);
            if (m_packet->pts != AV_NOPTS_VALUE)
                m_packet->pts += shift;
            if (m_packet->dts != AV_NOPTS_VALUE)
                m_packet->dts += shift;
            av_packet_rescale_ts(m_packet.get(), in->time_base, out->time_base);
            m_packet->stream_index = out->index;
            m_packet->pos = -1;
            m_held = false;
            int code = av_interleaved_write_frame(output, m_packet.get());
            if (code < 0)
                return std::unexpected("write: " + av::text(code));
        }
        return {};
    }

    AVFormatContext* input() const { return m_input.get(); }

private:
    InputPtr m_input;
    std::map<int, AVStream*> m_targets;
    PacketPtr m_packet;
    bool m_held = false;
    bool m_ended = false;
    std::map<int, std::int64_t> m_offsets_us;
    std::map<int, std::int64_t> m_ends_us;
    std::map<int, std::int64_t> m_starts_us;
};

inline AVStream* copy_stream(AVFormatContext* output, const AVStream* from)
{
    AVStream* stream = avformat_new_stream(output, nullptr);
    if (!stream)
        return nullptr;
    avcodec_parameters_copy(stream->codecpar, from->codecpar);
    stream->codecpar->codec_tag = 0;
    stream->time_base = from->time_base;
    stream->avg_frame_rate = from->avg_frame_rate;
    stream->r_frame_rate = from->r_frame_rate;
    return stream;
}

// An AAC track encoded here (the mixed or rebuilt sound), taking 16-bit
// frames in any amount.
class AacTrack {
public:
    std::expected<void, std::string> open(AVFormatContext* output, int rate, int channels, std::int64_t bit_rate = 192'000)
    {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
        if (!codec)
            return std::unexpected(std::string("no AAC encoder"));
        m_stream = avformat_new_stream(output, nullptr);
        m_codec.reset(avcodec_alloc_context3(codec));
        if (!m_stream || !m_codec)
            return std::unexpected(std::string("out of memory"));
        auto* c = m_codec.get();
        c->sample_fmt = AV_SAMPLE_FMT_FLTP;
        c->sample_rate = rate;
        c->bit_rate = bit_rate;
        av_channel_layout_default(&c->ch_layout, channels);
        c->time_base = { 1, rate };
        if (output->oformat->flags & AVFMT_GLOBALHEADER)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int code = avcodec_open2(c, codec, nullptr); code < 0)
            return std::unexpected("AAC: " + av::text(code));
        avcodec_parameters_from_context(m_stream->codecpar, c);
        m_stream->time_base = c->time_base;
        m_planes.assign(std::size_t(channels), {});
        m_frame.reset(av_frame_alloc());
        m_packet.reset(av_packet_alloc());
        return {};
    }

    // The first frame's time (in frames); before the first write only.
    void start_at(std::int64_t frames) { m_pts = frames; }
    int index() const { return m_stream->index; }
    int rate() const { return m_codec->sample_rate; }

    std::expected<void, std::string> write(AVFormatContext* output, std::span<const std::int16_t> samples)
    {
        const std::size_t channels = m_planes.size();
        for (std::size_t i = 0; i + channels <= samples.size(); i += channels)
            for (std::size_t c = 0; c < channels; ++c)
                m_planes[c].push_back(float(samples[i + c]) / 32768.0f);
        while (m_planes[0].size() >= std::size_t(m_codec->frame_size))
            if (auto sent = send_block(output, std::size_t(m_codec->frame_size)); !sent)
                return sent;
        return {};
    }

    std::expected<void, std::string> write_silence(AVFormatContext* output, std::uint64_t frames)
    {
        // A second at a time: a long gap never sits in memory whole.
        const std::uint64_t step = std::uint64_t(m_codec->sample_rate);
        for (std::uint64_t done = 0; done < frames; done += step) {
            std::vector<std::int16_t> silence(std::size_t(std::min(step, frames - done)) * m_planes.size(), 0);
            if (auto written = write(output, silence); !written)
                return written;
        }
        return {};
    }

    std::expected<void, std::string> finish(AVFormatContext* output)
    {
        if (!m_planes[0].empty())
            if (auto sent = send_block(output, m_planes[0].size()); !sent)
                return sent;
        return send(output, nullptr);
    }

private:
    std::expected<void, std::string> send_block(AVFormatContext* output, std::size_t frames)
    {
        AVFrame* frame = m_frame.get();
        av_frame_unref(frame);
        frame->format = AV_SAMPLE_FMT_FLTP;
        frame->nb_samples = int(frames);
        frame->sample_rate = m_codec->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &m_codec->ch_layout);
        if (int code = av_frame_get_buffer(frame, 0); code < 0)
            return std::unexpected("audio frame: " + av::text(code));
        for (std::size_t c = 0; c < m_planes.size(); ++c) {
            std::copy_n(m_planes[c].begin(), frames, reinterpret_cast<float*>(frame->data[c]));
            m_planes[c].erase(m_planes[c].begin(), m_planes[c].begin() + std::ptrdiff_t(frames));
        }
        frame->pts = m_pts;
        m_pts += std::int64_t(frames);
        return send(output, frame);
    }

    std::expected<void, std::string> send(AVFormatContext* output, AVFrame* frame)
    {
        if (int code = avcodec_send_frame(m_codec.get(), frame); code < 0)
            return std::unexpected("encode: " + av::text(code));
        while (true) {
            int code = avcodec_receive_packet(m_codec.get(), m_packet.get());
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                return {};
            if (code < 0)
                return std::unexpected("encode: " + av::text(code));
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if ((code = av_interleaved_write_frame(output, m_packet.get())) < 0)
                return std::unexpected("write: " + av::text(code));
        }
    }

    CodecPtr m_codec;
    AVStream* m_stream = nullptr;
    FramePtr m_frame;
    PacketPtr m_packet;
    std::vector<std::vector<float>> m_planes;
    std::int64_t m_pts = 0;
};

inline std::expected<OutputPtr, std::string> new_output(const fs::path& path)
{
    AVFormatContext* raw = nullptr;
    // The name may end in anything (".merging"): the container is named.
    int code = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
    if (code < 0 || !raw)
        return std::unexpected("output: " + av::text(code));
    return OutputPtr(raw);
}

inline std::expected<void, std::string> begin(AVFormatContext* output, const fs::path& path)
{
    if (int code = avio_open(&output->pb, path.c_str(), AVIO_FLAG_WRITE); code < 0)
        return std::unexpected("open file: " + av::text(code));
    if (int code = avformat_write_header(output, nullptr); code < 0)
        return std::unexpected("header: " + av::text(code));
    return {};
}

inline std::expected<void, std::string> end(AVFormatContext* output)
{
    if (int code = av_write_trailer(output); code < 0)
        return std::unexpected("trailer: " + av::text(code));
    if (output->pb->error < 0)
        return std::unexpected("write: " + av::text(output->pb->error));
    return {};
}

// Runs `write` on a fresh output at `path`; a failure leaves no file.
inline std::expected<void, std::string> write_output(
    const fs::path& path, const std::function<std::expected<void, std::string>(AVFormatContext*)>& write)
{
    av_log_set_level(AV_LOG_WARNING);
    auto output = new_output(path);
    if (!output)
        return std::unexpected(output.error());
    auto written = write(output->get());
    bool opened = (*output)->pb != nullptr;
    output->reset();
    if (!written && opened) {
        std::error_code ignored;
        fs::remove(path, ignored);
    }
    return written;
}


}
