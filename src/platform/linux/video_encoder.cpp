#include "platform/video_encoder.h"

#include "platform/linux/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

namespace orvane::platform {

namespace {

    using av::CodecPtr;
    using av::FramePtr;
    using av::InputPtr;
    using av::OutputPtr;
    using av::PacketPtr;
    std::string av_text(int code) { return av::text(code); }

    class FfmpegMp4Encoder final : public Mp4Encoder {
    public:
        std::expected<void, std::string> open(const std::filesystem::path& path, const Mp4Settings& settings)
        {
            m_settings = settings;
            AVFormatContext* raw = nullptr;
            int code = avformat_alloc_output_context2(&raw, nullptr, "mp4", path.c_str());
            if (code < 0 || !raw)
                return std::unexpected("output: " + av_text(code));
            m_output.reset(raw);
            // A sound-only file (the microphone kept apart) has no video.
            if (settings.width != 0)
                if (auto video = open_video(); !video)
                    return video;
            if (settings.audio)
                if (auto audio = open_audio(*settings.audio); !audio)
                    return audio;
            if (m_sink)
                return open_packets();
            code = avio_open(&m_output->pb, path.c_str(), AVIO_FLAG_WRITE);
            if (code < 0)
                return std::unexpected("open file: " + av_text(code));
            // Fragments of half a second, each pushed to the file at once: a
            // recording cut off by a crash or a full disk keeps every
            // fragment before the cut readable, and the cut costs at most the
            // fragment being filled plus what the encoder still holds, which
            // a busy machine makes longer: within a second of the cut.
            AVDictionary* options = nullptr;
            if (settings.layout == Mp4Layout::fragmented) {
                av_dict_set(&options, "movflags", "empty_moov+default_base_moof", 0);
                av_dict_set(&options, "frag_duration", "500000", 0);
                m_output->flags |= AVFMT_FLAG_FLUSH_PACKETS;
            }
            code = avformat_write_header(m_output.get(), &options);
            av_dict_free(&options);
            if (code < 0)
                return std::unexpected("header: " + av_text(code));
            m_packet.reset(av_packet_alloc());
            return {};
        }

        std::expected<void, std::string> write_video(
            std::span<const std::uint8_t> bgra, std::size_t row_pitch, std::int64_t pts_100ns) override
        {
            if (m_finished)
                return std::unexpected(std::string("the encoder is finished"));
            if (!m_video)
                return std::unexpected(std::string("the file has no video"));
            if (row_pitch < std::size_t(m_settings.width) * 4 || bgra.size() < row_pitch * (m_settings.height - 1) + m_settings.width * 4)
                return std::unexpected(std::string("frame smaller than the video"));
            int code = av_frame_make_writable(m_video_frame.get());
            if (code < 0)
                return std::unexpected("frame: " + av_text(code));
            const std::uint8_t* planes[1] = { bgra.data() };
            int strides[1] = { int(row_pitch) };
            sws_scale(m_scaler, planes, strides, 0, int(m_settings.height), m_video_frame->data, m_video_frame->linesize);
            if (!m_first_pts)
                m_first_pts = pts_100ns;
            // Frames sit in the slots of the frame rate: a late frame keeps its
            // slot, a slot without a frame is a dropped frame, and players see
            // a constant rate.
            std::int64_t pts = ((pts_100ns - *m_first_pts) * m_settings.frame_rate + 5'000'000) / 10'000'000;
            if (m_last_video_pts && pts <= *m_last_video_pts)
                pts = *m_last_video_pts + 1;
            m_last_video_pts = pts;
            m_video_frame->pts = pts;
            return send(m_video.get(), m_video_stream, m_video_frame.get());
        }

        std::expected<void, std::string> write_audio(std::span<const float> samples) override
        {
            if (m_finished)
                return std::unexpected(std::string("the encoder is finished"));
            if (!m_audio)
                return {};
            std::size_t channels = m_planes.size();
            std::size_t frames = samples.size() / channels;
            for (std::size_t i = 0; i < frames; ++i)
                for (std::size_t c = 0; c < channels; ++c)
                    m_planes[c].push_back(std::clamp(samples[i * channels + c], -1.0f, 1.0f));
            m_audio_frames += frames;
            while (m_planes[0].size() >= std::size_t(m_audio->frame_size))
                if (auto sent = send_audio_block(std::size_t(m_audio->frame_size)); !sent)
                    return sent;
            return {};
        }

        std::uint64_t audio_frames() const override { return m_audio_frames; }

        // Packets instead of a file: the muxer context stays for the streams'
        // set-up (its global-header flag puts SPS and PPS in the extradata
        // that a later mux of the packets needs), but nothing opens a file.
        void hand_packets_to(VideoPacketSink sink) { m_sink = std::move(sink); }

        std::expected<void, std::string> finish() override
        {
            if (m_finished)
                return std::unexpected(std::string("the encoder is finished"));
            m_finished = true;
            std::expected<void, std::string> result;
            if (m_audio && !m_planes[0].empty())
                result = send_audio_block(m_planes[0].size());
            if (m_audio)
                if (auto drained = send(m_audio.get(), m_audio_stream, nullptr); !drained && result)
                    result = drained;
            if (m_video)
                if (auto drained = send(m_video.get(), m_video_stream, nullptr); !drained && result)
                    result = drained;
            if (m_sink)
                return result;
            int code = av_write_trailer(m_output.get());
            if (code < 0 && result)
                result = std::unexpected("trailer: " + av_text(code));
            if (m_output->pb && m_output->pb->error < 0 && result)
                result = std::unexpected("write: " + av_text(m_output->pb->error));
            m_output.reset();
            return result;
        }

        ~FfmpegMp4Encoder() override
        {
            if (m_scaler)
                sws_freeContext(m_scaler);
        }

    private:
        std::expected<void, std::string> open_packets()
        {
            VideoStreamInfo info { .codec = "h264", .width = int(m_settings.width), .height = int(m_settings.height) };
            if (m_video->extradata && m_video->extradata_size > 0)
                info.extradata.assign(m_video->extradata, m_video->extradata + m_video->extradata_size);
            if (m_sink->stream)
                m_sink->stream(info);
            if (m_audio && m_sink->audio_stream) {
                AudioStreamInfo sound { .codec = "aac",
                    .sample_rate = m_audio->sample_rate,
                    .channels = m_audio->ch_layout.nb_channels,
                    .frame_size = m_audio->frame_size };
                if (m_audio->extradata && m_audio->extradata_size > 0)
                    sound.extradata.assign(m_audio->extradata, m_audio->extradata + m_audio->extradata_size);
                m_sink->audio_stream(sound);
            }
            m_packet.reset(av_packet_alloc());
            return {};
        }

        void hand_packet(AVCodecContext* codec)
        {
            const AVPacket& p = *m_packet;
            auto us = [&](std::int64_t t) { return av_rescale_q(t, codec->time_base, AVRational { 1, 1'000'000 }); };
            VideoPacket out { .pts_us = us(p.pts),
                .dts_us = us(p.dts == AV_NOPTS_VALUE ? p.pts : p.dts),
                .duration_us = us(p.duration),
                .keyframe = (p.flags & AV_PKT_FLAG_KEY) != 0,
                .data = std::vector<std::uint8_t>(p.data, p.data + p.size) };
            auto& to = codec == m_audio.get() ? m_sink->audio_packet : m_sink->packet;
            if (to)
                to(std::move(out));
        }

        std::expected<void, std::string> open_video()
        {
            const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
            if (!codec)
                return std::unexpected(std::string("no H.264 encoder (libx264) in this FFmpeg"));
            m_video_stream = avformat_new_stream(m_output.get(), nullptr);
            m_video.reset(avcodec_alloc_context3(codec));
            if (!m_video_stream || !m_video)
                return std::unexpected(std::string("out of memory"));
            auto* c = m_video.get();
            c->width = int(m_settings.width);
            c->height = int(m_settings.height);
            c->time_base = { 1, int(m_settings.frame_rate) };
            c->framerate = { int(m_settings.frame_rate), 1 };
            c->pix_fmt = AV_PIX_FMT_YUV420P;
            c->sample_aspect_ratio = { 1, 1 };
            c->gop_size = int(m_settings.frame_rate) * 2;
            // No reordered frames: the file's fragments carry no edit list, so
            // B-frames would start the video a few frames after the sound.
            c->max_b_frames = 0;
            c->rc_max_rate = m_settings.bit_rate;
            c->rc_buffer_size = int(std::min<std::uint64_t>(std::uint64_t(m_settings.bit_rate) * 2, INT32_MAX));
            c->thread_count = 0;
            if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            av_opt_set(c->priv_data, "preset", m_settings.preset.c_str(), 0);
            av_opt_set(c->priv_data, "crf", std::to_string(m_settings.crf).c_str(), 0);
            // Every packet is wanted at once, in memory and in a file alike:
            // without look-ahead and frame threads a still screen's frames are
            // out after their own frame, not a dozen frames (several seconds)
            // later, so a recording cut short by a crash keeps all but its
            // last fragment.
            av_opt_set(c->priv_data, "tune", "zerolatency", 0);
            int code = avcodec_open2(c, codec, nullptr);
            if (code < 0)
                return std::unexpected("H.264: " + av_text(code));
            avcodec_parameters_from_context(m_video_stream->codecpar, c);
            m_video_stream->time_base = c->time_base;
            m_video_stream->avg_frame_rate = c->framerate;
            m_video_stream->r_frame_rate = c->framerate;
            m_video_frame.reset(av_frame_alloc());
            m_video_frame->format = c->pix_fmt;
            m_video_frame->width = c->width;
            m_video_frame->height = c->height;
            if (int got = av_frame_get_buffer(m_video_frame.get(), 0); got < 0)
                return std::unexpected("frame: " + av_text(got));
            m_scaler = sws_getContext(c->width, c->height, AV_PIX_FMT_BGRA, c->width, c->height, AV_PIX_FMT_YUV420P,
                SWS_POINT, nullptr, nullptr, nullptr);
            if (!m_scaler)
                return std::unexpected(std::string("no colour conversion for this size"));
            return {};
        }

        std::expected<void, std::string> open_audio(const Mp4AudioSettings& audio)
        {
            const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
            if (!codec)
                return std::unexpected(std::string("no AAC encoder"));
            m_audio_stream = avformat_new_stream(m_output.get(), nullptr);
            m_audio.reset(avcodec_alloc_context3(codec));
            if (!m_audio_stream || !m_audio)
                return std::unexpected(std::string("out of memory"));
            auto* c = m_audio.get();
            c->sample_fmt = AV_SAMPLE_FMT_FLTP;
            c->sample_rate = int(audio.sample_rate_hz);
            c->bit_rate = audio.bit_rate;
            av_channel_layout_default(&c->ch_layout, int(std::max(audio.channels, 1u)));
            c->time_base = { 1, c->sample_rate };
            if (m_output->oformat->flags & AVFMT_GLOBALHEADER)
                c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
            int code = avcodec_open2(c, codec, nullptr);
            if (code < 0)
                return std::unexpected("AAC: " + av_text(code));
            avcodec_parameters_from_context(m_audio_stream->codecpar, c);
            m_audio_stream->time_base = c->time_base;
            m_planes.assign(std::size_t(c->ch_layout.nb_channels), {});
            m_audio_frame.reset(av_frame_alloc());
            return {};
        }

        std::expected<void, std::string> send_audio_block(std::size_t frames)
        {
            auto* frame = m_audio_frame.get();
            av_frame_unref(frame);
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->nb_samples = int(frames);
            frame->sample_rate = m_audio->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &m_audio->ch_layout);
            int code = av_frame_get_buffer(frame, 0);
            if (code < 0)
                return std::unexpected("audio frame: " + av_text(code));
            for (std::size_t c = 0; c < m_planes.size(); ++c) {
                std::copy_n(m_planes[c].begin(), frames, reinterpret_cast<float*>(frame->data[c]));
                m_planes[c].erase(m_planes[c].begin(), m_planes[c].begin() + std::ptrdiff_t(frames));
            }
            frame->pts = m_audio_pts;
            m_audio_pts += std::int64_t(frames);
            return send(m_audio.get(), m_audio_stream, frame);
        }

        std::expected<void, std::string> send(AVCodecContext* codec, AVStream* stream, AVFrame* frame)
        {
            int code = avcodec_send_frame(codec, frame);
            if (code < 0)
                return std::unexpected("encode: " + av_text(code));
            while (true) {
                code = avcodec_receive_packet(codec, m_packet.get());
                if (code == AVERROR(EAGAIN) || code == AVERROR_EOF)
                    return {};
                if (code < 0)
                    return std::unexpected("encode: " + av_text(code));
                if (codec == m_video.get())
                    m_packet->duration = 1;
                if (m_sink) {
                    hand_packet(codec);
                    av_packet_unref(m_packet.get());
                    continue;
                }
                av_packet_rescale_ts(m_packet.get(), codec->time_base, stream->time_base);
                m_packet->stream_index = stream->index;
                code = av_interleaved_write_frame(m_output.get(), m_packet.get());
                if (code < 0)
                    return std::unexpected("write: " + av_text(code));
            }
        }

        Mp4Settings m_settings;
        std::optional<VideoPacketSink> m_sink;
        OutputPtr m_output;
        CodecPtr m_video;
        CodecPtr m_audio;
        AVStream* m_video_stream = nullptr;
        AVStream* m_audio_stream = nullptr;
        FramePtr m_video_frame;
        FramePtr m_audio_frame;
        PacketPtr m_packet;
        SwsContext* m_scaler = nullptr;
        std::vector<std::vector<float>> m_planes;
        std::int64_t m_audio_pts = 0;
        std::uint64_t m_audio_frames = 0;
        std::optional<std::int64_t> m_first_pts;
        std::optional<std::int64_t> m_last_video_pts;
        bool m_finished = false;
    };

    std::expected<InputPtr, std::string> open_input(const std::filesystem::path& path)
    {
        AVFormatContext* raw = nullptr;
        int code = av::open_input_bounded(&raw, path.c_str());
        if (code < 0)
            return std::unexpected(path.filename().string() + ": " + av_text(code));
        InputPtr input(raw);
        code = avformat_find_stream_info(raw, nullptr);
        if (code < 0)
            return std::unexpected(path.filename().string() + ": " + av_text(code));
        return input;
    }

}

namespace {

    std::expected<std::unique_ptr<Mp4Encoder>, std::string> open_encoder(
        const std::filesystem::path& path, const Mp4Settings& settings, std::optional<VideoPacketSink> sink)
    {
        if (settings.width < 2 || settings.height < 2 || settings.width % 2 || settings.height % 2)
            return std::unexpected(std::string("the video size must be even and at least 2x2"));
        // The encoder's statistics at the end of every part are no news.
        av_log_set_level(AV_LOG_WARNING);
        auto encoder = std::make_unique<FfmpegMp4Encoder>();
        if (sink)
            encoder->hand_packets_to(std::move(*sink));
        if (auto opened = encoder->open(path, settings); !opened)
            return std::unexpected(opened.error());
        return encoder;
    }

}

std::expected<std::unique_ptr<Mp4Encoder>, std::string> open_mp4_encoder(
    const std::filesystem::path& path, const Mp4Settings& settings)
{
    return open_encoder(path, settings, std::nullopt);
}

std::expected<std::unique_ptr<Mp4Encoder>, std::string> open_m4a_encoder(
    const std::filesystem::path& path, const Mp4AudioSettings& audio)
{
    av_log_set_level(AV_LOG_WARNING);
    auto encoder = std::make_unique<FfmpegMp4Encoder>();
    if (auto opened = encoder->open(path, Mp4Settings { .audio = audio }); !opened)
        return std::unexpected(opened.error());
    return encoder;
}

std::expected<std::unique_ptr<Mp4Encoder>, std::string> open_h264_packet_encoder(
    const Mp4Settings& settings, VideoPacketSink sink)
{
    return open_encoder("packets.mp4", settings, std::move(sink));
}

bool h264_encoder_available() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

std::expected<std::int64_t, std::string> playable_duration_ms(const std::filesystem::path& path)
{
    auto input = open_input(path);
    if (!input)
        return std::unexpected(input.error());
    auto* in = input->get();
    if (in->nb_streams == 0)
        return std::unexpected(std::string("no streams"));
    if (in->duration == AV_NOPTS_VALUE || in->duration <= 0)
        return std::unexpected(std::string("no duration"));
    return in->duration / 1000;
}

}
