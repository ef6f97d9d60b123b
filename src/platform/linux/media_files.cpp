#include "platform/media_files.h"

#include "pixels/pixel_limit.h"
#include "platform/linux/av_handles.h"
#include "platform/linux/av_streams.h"
#include "platform/linux/webp_media.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace orvane::platform {

namespace {

    constexpr AVRational ticks { 1, 10'000'000 };

    // The library's words for `code` and the code itself, as callers read it.
    std::string described(int code) { return fmt::format("{} (0x{:08X})", av::text(code), std::uint32_t(code)); }

    std::string failed(std::string_view step, int code) { return fmt::format("{}: {}", step, described(code)); }

    std::int64_t to_ticks(std::int64_t value, AVRational base) { return av_rescale_q(value, base, ticks); }
    std::int64_t from_ticks(std::int64_t value, AVRational base) { return av_rescale_q(value, ticks, base); }

    std::expected<av::InputPtr, std::string> open_file(const std::filesystem::path& path)
    {
        // What fails comes back as a text; the library's own lines are noise.
        av_log_set_level(AV_LOG_FATAL);
        AVFormatContext* raw = nullptr;
        if (int code = av::open_input_bounded(&raw, path.c_str()); code < 0)
            return std::unexpected(failed("open", code));
        av::InputPtr input(raw);
        if (int code = avformat_find_stream_info(raw, nullptr); code < 0)
            return std::unexpected(failed("stream info", code));
        return input;
    }

    std::int64_t declared_duration(const AVFormatContext* input)
    {
        if (input->duration == AV_NOPTS_VALUE || input->duration <= 0)
            return 0;
        return to_ticks(input->duration, AV_TIME_BASE_Q);
    }

    bool mp4_copyable(const AVCodecParameters* codec)
    {
        switch (codec->codec_id) {
        case AV_CODEC_ID_H264:
        case AV_CODEC_ID_HEVC:
        case AV_CODEC_ID_MPEG4:
        case AV_CODEC_ID_AAC:
        case AV_CODEC_ID_MP3:
            return true;
        default:
            return false;
        }
    }

    MediaStream describe_stream(const AVStream* stream)
    {
        const AVCodecParameters* codec = stream->codecpar;
        MediaStream out { .index = stream->index, .codec = avcodec_get_name(codec->codec_id), .mp4_copyable = mp4_copyable(codec) };
        if (codec->codec_type == AVMEDIA_TYPE_VIDEO) {
            out.kind = MediaKind::video;
            out.width = std::uint32_t(std::max(codec->width, 0));
            out.height = std::uint32_t(std::max(codec->height, 0));
            if (stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0)
                out.stated_fps = av_q2d(stream->avg_frame_rate);
        } else if (codec->codec_type == AVMEDIA_TYPE_AUDIO) {
            out.kind = MediaKind::audio;
            out.sample_rate = std::uint32_t(std::max(codec->sample_rate, 0));
            out.channels = std::uint32_t(std::max(codec->ch_layout.nb_channels, 0));
        }
        return out;
    }

    // A read that ends the file's readable part: its end, or the start of a
    // damaged stretch.
    bool ends_reading(int code) { return code == AVERROR_EOF || code == AVERROR_INVALIDDATA; }

    class FfmpegInput final : public MediaInput {
    public:
        explicit FfmpegInput(av::InputPtr input)
            : m_input(std::move(input))
            , m_packet(av_packet_alloc())
        {
            for (unsigned s = 0; s < m_input->nb_streams; ++s) {
                m_streams.push_back(describe_stream(m_input->streams[s]));
                m_selected.push_back(true);
            }
        }

        const std::vector<MediaStream>& streams() const override { return m_streams; }
        std::int64_t duration() const override { return declared_duration(m_input.get()); }
        AVStream* stream(int index) const { return m_input->streams[index]; }

        void select(const std::vector<int>& streams) override
        {
            for (std::size_t s = 0; s < m_selected.size(); ++s) {
                m_selected[s] = std::find(streams.begin(), streams.end(), int(s)) != streams.end();
                m_input->streams[s]->discard = m_selected[s] ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
            }
        }

        std::expected<void, std::string> seek(std::int64_t at) override
        {
            int by = -1;
            for (const auto& s : m_streams)
                if (s.kind == MediaKind::video && m_selected[std::size_t(s.index)]) {
                    by = s.index;
                    break;
                }
            std::int64_t target = by < 0 ? from_ticks(at, AV_TIME_BASE_Q) : from_ticks(at, stream(by)->time_base);
            if (int code = av_seek_frame(m_input.get(), by, target, AVSEEK_FLAG_BACKWARD); code < 0)
                return std::unexpected(failed("seek", code));
            return {};
        }

        std::expected<std::optional<MediaPacket>, std::string> read() override
        {
            while (true) {
                int code = av_read_frame(m_input.get(), m_packet.get());
                if (ends_reading(code))
                    return std::nullopt;
                if (code < 0)
                    return std::unexpected(failed("read", code));
                if (!m_selected[std::size_t(m_packet->stream_index)]) {
                    av_packet_unref(m_packet.get());
                    continue;
                }
                AVRational base = stream(m_packet->stream_index)->time_base;
                MediaPacket out { .stream = m_packet->stream_index,
                    .duration = m_packet->duration > 0 ? to_ticks(m_packet->duration, base) : 0,
                    .keyframe = (m_packet->flags & AV_PKT_FLAG_KEY) != 0,
                    .size = std::size_t(m_packet->size) };
                if (m_packet->pts != AV_NOPTS_VALUE)
                    out.pts = to_ticks(m_packet->pts, base);
                if (m_packet->dts != AV_NOPTS_VALUE)
                    out.dts = to_ticks(m_packet->dts, base);
                AVPacket* kept = av_packet_alloc();
                av_packet_move_ref(kept, m_packet.get());
                out.payload = std::shared_ptr<void>(kept, [](void* p) {
                    auto* packet = static_cast<AVPacket*>(p);
                    av_packet_free(&packet);
                });
                return out;
            }
        }

    private:
        av::InputPtr m_input;
        av::PacketPtr m_packet;
        std::vector<MediaStream> m_streams;
        std::vector<bool> m_selected;
    };

    // Decodes one stream of an input: packets in, frames out, a damaged
    // packet skipped.
    class StreamDecoder {
    public:
        std::expected<void, std::string> open(AVFormatContext* input, int stream)
        {
            m_input = input;
            m_stream = stream;
            const AVCodecParameters* params = input->streams[stream]->codecpar;
            if (auto within = pixels::check_pixel_limit(
                    std::uint64_t(std::max(params->width, 0)), std::uint64_t(std::max(params->height, 0)));
                !within)
                return std::unexpected(within.error());
            const AVCodec* codec = avcodec_find_decoder(params->codec_id);
            if (!codec)
                return std::unexpected(failed("decoder", AVERROR_DECODER_NOT_FOUND));
            m_codec.reset(avcodec_alloc_context3(codec));
            if (!m_codec)
                return std::unexpected(failed("decoder", AVERROR(ENOMEM)));
            avcodec_parameters_to_context(m_codec.get(), params);
            m_codec->max_pixels = std::int64_t(pixels::k_max_image_pixels);
            m_codec->pkt_timebase = input->streams[stream]->time_base;
            m_codec->thread_count = 0;
            if (int code = avcodec_open2(m_codec.get(), codec, nullptr); code < 0)
                return std::unexpected(failed("decoder", code));
            for (unsigned s = 0; s < input->nb_streams; ++s)
                input->streams[s]->discard = int(s) == stream ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
            m_packet.reset(av_packet_alloc());
            return {};
        }

        AVCodecContext* codec() const { return m_codec.get(); }
        AVRational time_base() const { return m_input->streams[m_stream]->time_base; }

        std::expected<void, std::string> seek(std::int64_t at)
        {
            if (int code = av_seek_frame(m_input, m_stream, from_ticks(at, time_base()), AVSEEK_FLAG_BACKWARD); code < 0)
                return std::unexpected(failed("seek", code));
            avcodec_flush_buffers(m_codec.get());
            m_draining = false;
            m_ended = false;
            return {};
        }

        // The next frame into `frame`; false at the end.
        std::expected<bool, std::string> next(AVFrame* frame)
        {
            while (!m_ended) {
                int code = avcodec_receive_frame(m_codec.get(), frame);
                if (code >= 0)
                    return true;
                if (code == AVERROR_EOF) {
                    m_ended = true;
                    break;
                }
                if (code != AVERROR(EAGAIN))
                    return std::unexpected(failed("decode", code));
                if (m_draining) {
                    m_ended = true;
                    break;
                }
                code = av_read_frame(m_input, m_packet.get());
                if (code < 0 && !ends_reading(code))
                    return std::unexpected(failed("read", code));
                if (code < 0) {
                    m_draining = true;
                    avcodec_send_packet(m_codec.get(), nullptr);
                    continue;
                }
                if (m_packet->stream_index == m_stream)
                    avcodec_send_packet(m_codec.get(), m_packet.get()); // a damaged packet decodes to nothing
                av_packet_unref(m_packet.get());
            }
            return false;
        }

    private:
        AVFormatContext* m_input = nullptr;
        int m_stream = -1;
        av::CodecPtr m_codec;
        av::PacketPtr m_packet;
        bool m_draining = false;
        bool m_ended = false;
    };

    class FfmpegFrames final : public VideoFrameReader {
    public:
        std::expected<void, std::string> open(const std::filesystem::path& path)
        {
            auto input = open_file(path);
            if (!input)
                return std::unexpected(input.error());
            m_input = std::move(*input);
            int stream = av_find_best_stream(m_input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            if (stream < 0)
                return std::unexpected(failed("video stream", AVERROR_STREAM_NOT_FOUND));
            if (auto opened = m_decoder.open(m_input.get(), stream); !opened)
                return opened;
            m_width = std::uint32_t(std::max(m_decoder.codec()->width, 0));
            m_height = std::uint32_t(std::max(m_decoder.codec()->height, 0));
            if (m_width == 0 || m_height == 0)
                return std::unexpected(failed("video size", AVERROR_INVALIDDATA));
            m_current.reset(av_frame_alloc());
            m_held.reset(av_frame_alloc());
            return {};
        }
        ~FfmpegFrames() override { sws_freeContext(m_scaler); }

        std::uint32_t width() const override { return m_width; }
        std::uint32_t height() const override { return m_height; }
        std::int64_t duration() const override { return declared_duration(m_input.get()); }

        std::expected<void, std::string> seek(std::int64_t at) override
        {
            av_frame_unref(m_current.get());
            return m_decoder.seek(at);
        }

        std::expected<std::optional<std::int64_t>, std::string> next() override
        {
            av_frame_unref(m_current.get());
            auto got = m_decoder.next(m_current.get());
            if (!got)
                return std::unexpected(got.error());
            if (!*got)
                return std::nullopt;
            std::int64_t at = m_current->best_effort_timestamp;
            if (at == AV_NOPTS_VALUE)
                at = m_current->pts == AV_NOPTS_VALUE ? 0 : m_current->pts;
            return to_ticks(at, m_decoder.time_base());
        }

        void hold() override
        {
            av_frame_unref(m_held.get());
            if (m_current->buf[0])
                av_frame_ref(m_held.get(), m_current.get());
        }

        std::expected<void, std::string> copy(
            Slot slot, std::span<std::uint8_t> into, std::uint32_t width, std::uint32_t height) override
        {
            const AVFrame* frame = slot == Slot::held ? m_held.get() : m_current.get();
            if (!frame->buf[0])
                return std::unexpected(std::string("no frame to copy"));
            if (into.size() < std::size_t(width) * height * 4 || width == 0 || height == 0)
                return std::unexpected(std::string("frame buffer too small"));
            m_scaler = sws_getCachedContext(m_scaler, frame->width, frame->height, AVPixelFormat(frame->format),
                int(width), int(height), AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!m_scaler)
                return std::unexpected(std::string("no colour conversion for this frame"));
            std::uint8_t* planes[4] = { into.data(), nullptr, nullptr, nullptr };
            int strides[4] = { int(width * 4), 0, 0, 0 };
            sws_scale(m_scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
            return {};
        }

    private:
        av::InputPtr m_input;
        StreamDecoder m_decoder;
        av::FramePtr m_current;
        av::FramePtr m_held;
        SwsContext* m_scaler = nullptr;
        std::uint32_t m_width = 0;
        std::uint32_t m_height = 0;
    };

    class FfmpegPcm final : public PcmTrackReader {
    public:
        std::expected<void, std::string> open(const std::filesystem::path& path, int stream, std::uint32_t rate, std::uint32_t channels)
        {
            auto input = open_file(path);
            if (!input)
                return std::unexpected(input.error());
            m_input = std::move(*input);
            if (stream < 0 || unsigned(stream) >= m_input->nb_streams
                || m_input->streams[stream]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
                return std::unexpected(failed("audio stream", AVERROR_STREAM_NOT_FOUND));
            if (auto opened = m_decoder.open(m_input.get(), stream); !opened)
                return opened;
            m_rate = int(std::max<std::uint32_t>(rate, 1));
            m_channels = int(std::max<std::uint32_t>(channels, 1));
            m_frame.reset(av_frame_alloc());
            return {};
        }

        std::expected<void, std::string> seek(std::int64_t at) override
        {
            m_resampler.reset();
            m_flushed = false;
            return m_decoder.seek(at);
        }

        std::expected<std::optional<PcmChunk>, std::string> read() override
        {
            while (true) {
                auto got = m_decoder.next(m_frame.get());
                if (!got)
                    return std::unexpected(got.error());
                if (!*got)
                    return flush();
                auto chunk = convert(m_frame.get());
                av_frame_unref(m_frame.get());
                if (!chunk)
                    return std::unexpected(chunk.error());
                if (!chunk->samples.empty())
                    return std::move(*chunk);
            }
        }

    private:
        std::expected<void, std::string> ready(const AVFrame* frame)
        {
            if (m_resampler)
                return {};
            AVChannelLayout layout;
            av_channel_layout_default(&layout, m_channels);
            SwrContext* raw = nullptr;
            int code = swr_alloc_set_opts2(&raw, &layout, AV_SAMPLE_FMT_S16, m_rate, const_cast<AVChannelLayout*>(&frame->ch_layout),
                AVSampleFormat(frame->format), frame->sample_rate, 0, nullptr);
            av_channel_layout_uninit(&layout);
            if (code >= 0 && raw)
                code = swr_init(raw);
            if (code < 0 || !raw) {
                swr_free(&raw);
                return std::unexpected(failed("resample", code < 0 ? code : AVERROR(ENOMEM)));
            }
            m_resampler.reset(raw);
            return {};
        }

        std::expected<PcmChunk, std::string> convert(const AVFrame* frame)
        {
            if (auto made = ready(frame); !made)
                return std::unexpected(made.error());
            std::int64_t at = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
            std::int64_t delay = swr_get_delay(m_resampler.get(), m_rate);
            PcmChunk chunk;
            if (at != AV_NOPTS_VALUE)
                chunk.time = to_ticks(at, m_decoder.time_base()) - delay * 10'000'000 / m_rate;
            else
                chunk.time = m_next_time;
            int room = swr_get_out_samples(m_resampler.get(), frame->nb_samples);
            chunk.samples.resize(std::size_t(std::max(room, 0)) * std::size_t(m_channels));
            std::uint8_t* out[1] = { reinterpret_cast<std::uint8_t*>(chunk.samples.data()) };
            int made = swr_convert(m_resampler.get(), out, room, const_cast<const std::uint8_t**>(frame->extended_data),
                frame->nb_samples);
            if (made < 0)
                return std::unexpected(failed("resample", made));
            chunk.samples.resize(std::size_t(made) * std::size_t(m_channels));
            m_next_time = chunk.time + std::int64_t(made) * 10'000'000 / m_rate;
            return chunk;
        }

        std::expected<std::optional<PcmChunk>, std::string> flush()
        {
            if (!m_resampler || m_flushed)
                return std::nullopt;
            m_flushed = true;
            PcmChunk chunk { .time = m_next_time };
            int room = int(swr_get_delay(m_resampler.get(), m_rate)) + 32;
            chunk.samples.resize(std::size_t(room) * std::size_t(m_channels));
            std::uint8_t* out[1] = { reinterpret_cast<std::uint8_t*>(chunk.samples.data()) };
            int made = swr_convert(m_resampler.get(), out, room, nullptr, 0);
            if (made <= 0)
                return std::nullopt;
            chunk.samples.resize(std::size_t(made) * std::size_t(m_channels));
            return chunk;
        }

        av::InputPtr m_input;
        StreamDecoder m_decoder;
        av::SwrPtr m_resampler;
        av::FramePtr m_frame;
        int m_rate = 48000;
        int m_channels = 2;
        std::int64_t m_next_time = 0;
        bool m_flushed = false;
    };

    // An AAC stream fed with 16-bit frames at given times: a gap is heard as
    // silence, an overlap is dropped.
    class TimedAac {
    public:
        std::expected<void, std::string> open(AVFormatContext* output, std::uint32_t rate, std::uint32_t channels)
        {
            m_channels = std::size_t(std::clamp<std::uint32_t>(channels, 1, 2));
            if (auto opened = m_track.open(output, int(std::max<std::uint32_t>(rate, 1)), int(m_channels),
                    m_channels > 1 ? 192'000 : 128'000);
                !opened)
                return std::unexpected(opened.error());
            return {};
        }

        int index() const { return m_track.index(); }

        std::expected<void, std::string> write(AVFormatContext* output, std::span<const std::int16_t> samples, std::int64_t time)
        {
            const int rate = m_track.rate();
            std::int64_t at = av_rescale_q(time, ticks, AVRational { 1, rate });
            if (!m_origin) {
                m_origin = at;
                m_track.start_at(at);
            }
            std::int64_t expected = *m_origin + m_taken;
            const std::int64_t slack = std::max(rate / 1000, 1);
            if (at > expected + slack) {
                if (auto filled = m_track.write_silence(output, std::uint64_t(at - expected)); !filled)
                    return filled;
                m_taken += at - expected;
            } else if (at < expected - slack) {
                samples = samples.subspan(std::min(samples.size(), std::size_t(expected - at) * m_channels));
            }
            m_taken += std::int64_t(samples.size() / m_channels);
            return m_track.write(output, samples);
        }

        std::expected<void, std::string> finish(AVFormatContext* output) { return m_track.finish(output); }

    private:
        av::AacTrack m_track;
        std::size_t m_channels = 2;
        std::optional<std::int64_t> m_origin; // frames
        std::int64_t m_taken = 0; // frames handed in (silence too) from the origin
    };

    // The decoder set-up of an H.264 track (ISO 14496-15's record): its
    // profile, level, NAL length size and parameter sets.
    struct Avcc {
        std::uint8_t profile = 0, compatibility = 0, level = 0, length_size = 4;
        std::vector<std::vector<std::uint8_t>> sps, pps;
        std::vector<std::uint8_t> rest; // the high profiles' tail, as it was
    };

    std::optional<Avcc> parse_avcc(const std::uint8_t* data, std::size_t size)
    {
        if (!data || size < 7 || data[0] != 1)
            return std::nullopt;
        Avcc out { data[1], data[2], data[3], std::uint8_t((data[4] & 3) + 1), {}, {}, {} };
        std::size_t at = 5;
        auto sets = [&](std::size_t count, std::vector<std::vector<std::uint8_t>>& into) {
            for (std::size_t i = 0; i < count; ++i) {
                if (at + 2 > size)
                    return false;
                std::size_t length = std::size_t(data[at]) << 8 | data[at + 1];
                at += 2;
                if (at + length > size)
                    return false;
                into.emplace_back(data + at, data + at + length);
                at += length;
            }
            return true;
        };
        if (!sets(data[at++] & 31, out.sps) || at >= size || !sets(data[at++], out.pps))
            return std::nullopt;
        out.rest.assign(data + at, data + size);
        return out;
    }

    // Parameter sets written with start codes (as encoders hand them out)
    // as a record.
    std::optional<Avcc> avcc_of_annex_b(const std::uint8_t* data, std::size_t size)
    {
        if (size >= 1 && data[0] == 1)
            return parse_avcc(data, size);
        Avcc out;
        std::size_t at = 0;
        auto next_start = [&](std::size_t from) {
            for (std::size_t i = from; i + 3 <= size; ++i)
                if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
                    return i;
            return size;
        };
        at = next_start(0);
        while (at < size) {
            std::size_t begin = at + 3, end = next_start(begin);
            std::size_t trimmed = end;
            while (trimmed > begin && data[trimmed - 1] == 0)
                --trimmed;
            if (trimmed > begin) {
                std::vector<std::uint8_t> nal(data + begin, data + trimmed);
                int type = nal[0] & 31;
                if (type == 7 && nal.size() >= 4) {
                    out.profile = nal[1];
                    out.compatibility = nal[2];
                    out.level = nal[3];
                    out.sps.push_back(std::move(nal));
                } else if (type == 8) {
                    out.pps.push_back(std::move(nal));
                }
            }
            at = end;
        }
        if (out.sps.empty() || out.pps.empty())
            return std::nullopt;
        return out;
    }

    std::vector<std::uint8_t> write_avcc(const Avcc& avcc)
    {
        std::vector<std::uint8_t> out { 1, avcc.profile, avcc.compatibility, avcc.level, std::uint8_t(0xFC | (avcc.length_size - 1)),
            std::uint8_t(0xE0 | avcc.sps.size()) };
        auto put = [&](const std::vector<std::uint8_t>& set) {
            out.push_back(std::uint8_t(set.size() >> 8));
            out.push_back(std::uint8_t(set.size()));
            out.insert(out.end(), set.begin(), set.end());
        };
        for (const auto& set : avcc.sps)
            put(set);
        out.push_back(std::uint8_t(avcc.pps.size()));
        for (const auto& set : avcc.pps)
            put(set);
        out.insert(out.end(), avcc.rest.begin(), avcc.rest.end());
        return out;
    }

    // The first Exp-Golomb number after `skip` bytes of a parameter set
    // (its own id), or with `second`, the one after it.
    std::optional<std::uint32_t> parameter_set_id(const std::vector<std::uint8_t>& set, std::size_t skip, bool second = false)
    {
        std::size_t bit = skip * 8;
        auto read = [&]() -> std::optional<std::uint32_t> {
            int zeros = 0;
            while (bit < set.size() * 8 && !((set[bit / 8] >> (7 - bit % 8)) & 1)) {
                ++zeros;
                ++bit;
            }
            if (zeros > 31 || bit >= set.size() * 8)
                return std::nullopt;
            ++bit;
            std::uint32_t value = 0;
            for (int i = 0; i < zeros; ++i, ++bit) {
                if (bit >= set.size() * 8)
                    return std::nullopt;
                value = value << 1 | ((set[bit / 8] >> (7 - bit % 8)) & 1);
            }
            return (1u << zeros) - 1 + value;
        };
        auto first = read();
        return second && first ? read() : first;
    }

    class FfmpegHeadEncoder final : public HeadEncoder {
    public:
        std::expected<void, std::string> open(const FfmpegInput& input, int stream, std::uint32_t fps)
        {
            const AVStream* source = input.stream(stream);
            const AVCodecParameters* params = source->codecpar;
            auto avcc = parse_avcc(params->extradata, std::size_t(std::max(params->extradata_size, 0)));
            if (params->codec_id != AV_CODEC_ID_H264 || !avcc || avcc->length_size != 4 || params->format != AV_PIX_FMT_YUV420P
                || params->width % 2 || params->height % 2)
                return std::unexpected(failed("head encoder", AVERROR_PATCHWELCOME));
            // Ids the source's parameter sets do not use.
            std::uint32_t id = 0;
            for (const auto& set : avcc->sps)
                id = std::max(id, parameter_set_id(set, 4).value_or(0) + 1);
            for (const auto& set : avcc->pps)
                id = std::max(id, parameter_set_id(set, 1).value_or(0) + 1);
            if (id > 31)
                return std::unexpected(failed("head encoder", AVERROR_PATCHWELCOME));
            const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
            if (!codec)
                return std::unexpected(failed("head encoder", AVERROR_ENCODER_NOT_FOUND));
            m_codec.reset(avcodec_alloc_context3(codec));
            auto* c = m_codec.get();
            c->width = params->width;
            c->height = params->height;
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->time_base = ticks;
            c->framerate = { int(std::max<std::uint32_t>(fps, 1)), 1 };
            c->sample_aspect_ratio = params->sample_aspect_ratio;
            c->max_b_frames = 0;
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            c->level = avcc->level;
            c->color_range = params->color_range;
            c->colorspace = params->color_space;
            c->color_primaries = params->color_primaries;
            c->color_trc = params->color_trc;
            const char* profile = avcc->profile == 66 ? "baseline" : avcc->profile == 77 ? "main" : "high";
            av_opt_set(c->priv_data, "profile", profile, 0);
            av_opt_set(c->priv_data, "preset", "veryfast", 0);
            av_opt_set(c->priv_data, "crf", "18", 0);
            av_opt_set(c->priv_data, "tune", "zerolatency", 0);
            // An I-frame asked for is an IDR frame, where the decoder may switch
            // to these parameter sets.
            av_opt_set(c->priv_data, "forced-idr", "1", 0);
            av_opt_set(c->priv_data, "x264-params", fmt::format("sps-id={}", id).c_str(), 0);
            if (int code = avcodec_open2(c, codec, nullptr); code < 0)
                return std::unexpected(failed("head encoder", code));
            auto own = avcc_of_annex_b(c->extradata, std::size_t(std::max(c->extradata_size, 0)));
            if (!own || own->length_size != 4)
                return std::unexpected(failed("head encoder", AVERROR_PATCHWELCOME));
            m_parameter_sets = std::move(*own);
            m_frame.reset(av_frame_alloc());
            m_frame->format = c->pix_fmt;
            m_frame->width = c->width;
            m_frame->height = c->height;
            if (int code = av_frame_get_buffer(m_frame.get(), 0); code < 0)
                return std::unexpected(failed("head encoder", code));
            m_scaler = sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height, AV_PIX_FMT_YUV420P,
                SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
            m_packet.reset(av_packet_alloc());
            m_duration = ticks_per_frame(fps);
            return {};
        }
        ~FfmpegHeadEncoder() override { sws_freeContext(m_scaler); }

        const Avcc& parameter_sets() const { return m_parameter_sets; }

        std::expected<std::vector<MediaPacket>, std::string> encode(std::span<const std::uint8_t> bgra, std::int64_t time, bool keyframe) override
        {
            auto* c = m_codec.get();
            if (bgra.size() < std::size_t(c->width) * std::size_t(c->height) * 4)
                return std::unexpected(std::string("frame buffer too small"));
            if (int code = av_frame_make_writable(m_frame.get()); code < 0)
                return std::unexpected(failed("head encoder", code));
            const std::uint8_t* planes[1] = { bgra.data() };
            int strides[1] = { c->width * 4 };
            sws_scale(m_scaler, planes, strides, 0, c->height, m_frame->data, m_frame->linesize);
            m_frame->pts = time;
            m_frame->pict_type = keyframe ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
            return send(m_frame.get());
        }

        std::expected<std::vector<MediaPacket>, std::string> finish() override { return send(nullptr); }

    private:
        static std::int64_t ticks_per_frame(std::uint32_t fps) { return 10'000'000 / std::max<std::uint32_t>(fps, 1); }

        // The encoder hands out NAL units behind start codes; the track the
        // packets join frames each with its 4-byte length.
        static std::expected<void, std::string> length_prefixed(AVPacket* packet)
        {
            const std::uint8_t* data = packet->data;
            const std::size_t size = std::size_t(packet->size);
            std::vector<std::uint8_t> out;
            auto start_at = [&](std::size_t from) {
                for (std::size_t i = from; i + 3 <= size; ++i)
                    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1)
                        return i;
                return size;
            };
            for (std::size_t at = start_at(0); at < size;) {
                std::size_t begin = at + 3, end = start_at(begin), trimmed = end;
                while (end < size && trimmed > begin && data[trimmed - 1] == 0)
                    --trimmed;
                std::uint32_t length = std::uint32_t(trimmed - begin);
                for (int shift = 24; shift >= 0; shift -= 8)
                    out.push_back(std::uint8_t(length >> shift));
                out.insert(out.end(), data + begin, data + trimmed);
                at = end;
            }
            if (out.empty())
                return {};
            if (out.size() > std::size_t(packet->size)) {
                if (int code = av_grow_packet(packet, int(out.size() - std::size_t(packet->size))); code < 0)
                    return std::unexpected(failed("head encoder", code));
            } else {
                av_shrink_packet(packet, int(out.size()));
            }
            if (int code = av_packet_make_writable(packet); code < 0)
                return std::unexpected(failed("head encoder", code));
            std::memcpy(packet->data, out.data(), out.size());
            return {};
        }

        std::expected<std::vector<MediaPacket>, std::string> send(AVFrame* frame)
        {
            if (int code = avcodec_send_frame(m_codec.get(), frame); code < 0)
                return std::unexpected(failed("head encoder", code));
            std::vector<MediaPacket> out;
            while (true) {
                int code = avcodec_receive_packet(m_codec.get(), m_packet.get());
                if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                    return out;
                if (code < 0)
                    return std::unexpected(failed("head encoder", code));
                if (auto framed = length_prefixed(m_packet.get()); !framed)
                    return std::unexpected(framed.error());
                MediaPacket packet { .stream = -1,
                    .pts = m_packet->pts,
                    .dts = m_packet->dts == AV_NOPTS_VALUE ? m_packet->pts : m_packet->dts,
                    .duration = m_duration,
                    .keyframe = (m_packet->flags & AV_PKT_FLAG_KEY) != 0,
                    .size = std::size_t(m_packet->size) };
                AVPacket* kept = av_packet_alloc();
                av_packet_move_ref(kept, m_packet.get());
                packet.payload = std::shared_ptr<void>(kept, [](void* p) {
                    auto* owned = static_cast<AVPacket*>(p);
                    av_packet_free(&owned);
                });
                out.push_back(std::move(packet));
            }
        }

        av::CodecPtr m_codec;
        av::FramePtr m_frame;
        av::PacketPtr m_packet;
        SwsContext* m_scaler = nullptr;
        Avcc m_parameter_sets;
        std::int64_t m_duration = 333'333;
    };

    class FfmpegOutput final : public MediaOutput {
    public:
        std::expected<void, std::string> open(const std::filesystem::path& path)
        {
            av_log_set_level(AV_LOG_ERROR);
            m_path = path;
            AVFormatContext* raw = nullptr;
            int code = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
            if (code < 0 || !raw)
                return std::unexpected(failed("output", code < 0 ? code : AVERROR(ENOMEM)));
            m_output.reset(raw);
            m_packet.reset(av_packet_alloc());
            return {};
        }

        std::expected<int, std::string> add_copy(const MediaInput& input, int stream, const HeadEncoder* head) override
        {
            const auto* from = dynamic_cast<const FfmpegInput*>(&input);
            if (!from || stream < 0 || std::size_t(stream) >= input.streams().size())
                return std::unexpected(failed("copy stream", AVERROR(EINVAL)));
            AVStream* made = av::copy_stream(m_output.get(), from->stream(stream));
            if (!made)
                return std::unexpected(failed("copy stream", AVERROR(ENOMEM)));
            if (const auto* own = dynamic_cast<const FfmpegHeadEncoder*>(head)) {
                // Both encoders' parameter sets in the track: each slice names its own.
                auto merged = parse_avcc(made->codecpar->extradata, std::size_t(std::max(made->codecpar->extradata_size, 0)));
                if (!merged)
                    return std::unexpected(failed("copy stream", AVERROR_INVALIDDATA));
                const auto& extra = own->parameter_sets();
                merged->sps.insert(merged->sps.end(), extra.sps.begin(), extra.sps.end());
                merged->pps.insert(merged->pps.end(), extra.pps.begin(), extra.pps.end());
                auto bytes = write_avcc(*merged);
                av_freep(&made->codecpar->extradata);
                made->codecpar->extradata = static_cast<std::uint8_t*>(av_mallocz(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE));
                if (!made->codecpar->extradata)
                    return std::unexpected(failed("copy stream", AVERROR(ENOMEM)));
                std::memcpy(made->codecpar->extradata, bytes.data(), bytes.size());
                made->codecpar->extradata_size = int(bytes.size());
            }
            return made->index;
        }

        std::expected<int, std::string> add_aac(std::uint32_t rate, std::uint32_t channels) override
        {
            auto track = std::make_unique<TimedAac>();
            if (auto opened = track->open(m_output.get(), rate, channels); !opened)
                return std::unexpected(opened.error());
            int index = track->index();
            m_aac[index] = std::move(track);
            return index;
        }

        std::expected<void, std::string> begin() override
        {
            if (int code = avio_open(&m_output->pb, m_path.c_str(), AVIO_FLAG_WRITE); code < 0)
                return std::unexpected(failed("create", code));
            if (int code = avformat_write_header(m_output.get(), nullptr); code < 0)
                return std::unexpected(failed("header", code));
            return {};
        }

        std::expected<void, std::string> write(int stream, const MediaPacket& packet, std::int64_t pts, std::int64_t dts) override
        {
            if (stream < 0 || unsigned(stream) >= m_output->nb_streams || !packet.payload)
                return std::unexpected(failed("write", AVERROR(EINVAL)));
            AVRational base = m_output->streams[stream]->time_base;
            if (int code = av_packet_ref(m_packet.get(), static_cast<const AVPacket*>(packet.payload.get())); code < 0)
                return std::unexpected(failed("write", code));
            m_packet->pts = from_ticks(pts, base);
            m_packet->dts = std::min(from_ticks(dts, base), m_packet->pts);
            m_packet->duration = from_ticks(packet.duration, base);
            m_packet->stream_index = stream;
            m_packet->pos = -1;
            if (int code = av_interleaved_write_frame(m_output.get(), m_packet.get()); code < 0)
                return std::unexpected(failed("write", code));
            return {};
        }

        std::expected<void, std::string> write_pcm(int stream, std::span<const std::int16_t> samples, std::int64_t time) override
        {
            auto found = m_aac.find(stream);
            if (found == m_aac.end())
                return std::unexpected(failed("write audio", AVERROR(EINVAL)));
            return found->second->write(m_output.get(), samples, time);
        }

        std::expected<void, std::string> finish() override
        {
            for (auto& [index, track] : m_aac)
                if (auto drained = track->finish(m_output.get()); !drained)
                    return drained;
            if (int code = av_write_trailer(m_output.get()); code < 0)
                return std::unexpected(failed("trailer", code));
            if (m_output->pb && m_output->pb->error < 0)
                return std::unexpected(failed("write", m_output->pb->error));
            m_output.reset();
            return {};
        }

    private:
        std::filesystem::path m_path;
        av::OutputPtr m_output;
        av::PacketPtr m_packet;
        std::map<int, std::unique_ptr<TimedAac>> m_aac;
    };

}

MediaFault media_fault(std::uint32_t code)
{
    switch (std::int32_t(code)) {
    case AVERROR(ENOENT):
    case AVERROR(ENOTDIR):
    case AVERROR(ENXIO):
    case AVERROR(ENAMETOOLONG):
        return MediaFault::missing;
    case AVERROR(EBUSY):
    case AVERROR(ETXTBSY):
        return MediaFault::in_use;
    case AVERROR(EACCES):
    case AVERROR(EPERM):
        return MediaFault::no_permission;
    case AVERROR_DEMUXER_NOT_FOUND:
    case AVERROR_DECODER_NOT_FOUND:
    case AVERROR_STREAM_NOT_FOUND:
    case AVERROR_PATCHWELCOME:
    case AVERROR(ENOSYS):
        return MediaFault::unsupported;
    case AVERROR_INVALIDDATA:
    case AVERROR_EOF:
    case AVERROR(EIO):
        return MediaFault::damaged;
    default:
        return MediaFault::none;
    }
}

std::string missing_stream_text(MediaKind kind)
{
    return fmt::format("no {} stream (0x{:08X})", kind == MediaKind::audio ? "audio" : "video",
        std::uint32_t(AVERROR_STREAM_NOT_FOUND));
}

std::expected<std::unique_ptr<MediaInput>, std::string> open_media_input(const std::filesystem::path& path)
{
    if (webp_media::is_webp(path))
        return webp_media::open_input(path);
    auto input = open_file(path);
    if (!input)
        return std::unexpected(input.error());
    return std::make_unique<FfmpegInput>(std::move(*input));
}

std::expected<std::unique_ptr<VideoFrameReader>, std::string> open_video_frames(const std::filesystem::path& path)
{
    if (webp_media::is_webp(path))
        return webp_media::open_frames(path);
    auto reader = std::make_unique<FfmpegFrames>();
    if (auto opened = reader->open(path); !opened)
        return std::unexpected(opened.error());
    return reader;
}

std::expected<std::unique_ptr<PcmTrackReader>, std::string> open_pcm_track(
    const std::filesystem::path& path, int stream, std::uint32_t rate, std::uint32_t channels)
{
    auto reader = std::make_unique<FfmpegPcm>();
    if (auto opened = reader->open(path, stream, rate, channels); !opened)
        return std::unexpected(opened.error());
    return reader;
}

std::expected<std::unique_ptr<HeadEncoder>, std::string> open_head_encoder(const MediaInput& input, int stream, std::uint32_t fps)
{
    const auto* from = dynamic_cast<const FfmpegInput*>(&input);
    if (!from || stream < 0 || std::size_t(stream) >= input.streams().size())
        return std::unexpected(failed("head encoder", AVERROR(EINVAL)));
    auto encoder = std::make_unique<FfmpegHeadEncoder>();
    if (auto opened = encoder->open(*from, stream, fps); !opened)
        return std::unexpected(opened.error());
    return encoder;
}

std::expected<std::unique_ptr<MediaOutput>, std::string> open_media_output(const std::filesystem::path& path)
{
    auto output = std::make_unique<FfmpegOutput>();
    if (auto opened = output->open(path); !opened)
        return std::unexpected(opened.error());
    return output;
}

}
