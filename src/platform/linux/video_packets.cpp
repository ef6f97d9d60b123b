#include "platform/video_packets.h"

#include "platform/linux/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cstring>
#include <system_error>

namespace orvane::platform {

namespace {

    constexpr AVRational microseconds { 1, 1'000'000 };

    std::string av_text(int code)
    {
        char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, buffer, sizeof buffer);
        return buffer;
    }

    std::vector<std::uint8_t> extradata_of(const AVCodecParameters& par)
    {
        return { par.extradata, par.extradata + par.extradata_size };
    }

    void set_extradata(AVCodecParameters& par, const std::vector<std::uint8_t>& extradata)
    {
        if (extradata.empty())
            return;
        par.extradata = static_cast<std::uint8_t*>(av_mallocz(extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(par.extradata, extradata.data(), extradata.size());
        par.extradata_size = int(extradata.size());
    }

    struct Output {
        AVFormatContext* format = nullptr;
        ~Output()
        {
            if (format && !(format->oformat->flags & AVFMT_NOFILE))
                avio_closep(&format->pb);
            avformat_free_context(format);
        }
    };

}

std::expected<VideoPacketFile, std::string> read_video_packets(const std::filesystem::path& path)
{
    AVFormatContext* format = nullptr;
    if (int rc = av::open_input_bounded(&format, path.c_str()); rc < 0)
        return std::unexpected("demux: " + av_text(rc));
    struct Closer {
        AVFormatContext** format;
        ~Closer() { avformat_close_input(format); }
    } closer { &format };
    if (int rc = avformat_find_stream_info(format, nullptr); rc < 0)
        return std::unexpected("demux: " + av_text(rc));
    int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::unexpected(std::string("demux: no video stream"));
    int audio_index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    auto* stream = format->streams[index];
    VideoPacketFile out;
    out.info.codec = avcodec_get_name(stream->codecpar->codec_id);
    out.info.width = stream->codecpar->width;
    out.info.height = stream->codecpar->height;
    out.info.extradata = extradata_of(*stream->codecpar);
    if (audio_index >= 0) {
        const auto& par = *format->streams[audio_index]->codecpar;
        out.audio = AudioTrack { .info = { .codec = avcodec_get_name(par.codec_id),
                                     .sample_rate = par.sample_rate,
                                     .channels = par.ch_layout.nb_channels,
                                     .frame_size = par.frame_size > 0 ? par.frame_size : 1024,
                                     .extradata = extradata_of(par) } };
    }
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index || packet->stream_index == audio_index) {
            auto base = format->streams[packet->stream_index]->time_base;
            auto at = [&](std::int64_t value) {
                return value == AV_NOPTS_VALUE ? std::int64_t(0) : av_rescale_q(value, base, microseconds);
            };
            VideoPacket read { at(packet->pts), at(packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts),
                at(packet->duration), (packet->flags & AV_PKT_FLAG_KEY) != 0,
                std::vector<std::uint8_t>(packet->data, packet->data + packet->size) };
            (packet->stream_index == index ? out.packets : out.audio->packets).push_back(std::move(read));
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return out;
}

std::expected<void, std::string> write_video_packets(const std::filesystem::path& path, const VideoStreamInfo& info,
    const std::vector<VideoPacket>& packets, const AudioTrack* audio)
{
    if (packets.empty())
        return std::unexpected(std::string("mux: no packets"));
    const auto* codec = avcodec_descriptor_get_by_name(info.codec.c_str());
    if (!codec)
        return std::unexpected("mux: unknown codec " + info.codec);
    auto temporary = path;
    temporary += ".tmp";
    Output output;
    if (int rc = avformat_alloc_output_context2(&output.format, nullptr, "mp4", temporary.c_str()); rc < 0)
        return std::unexpected("mux: " + av_text(rc));
    auto* stream = avformat_new_stream(output.format, nullptr);
    stream->time_base = { 1, 90000 };
    stream->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    stream->codecpar->codec_id = codec->id;
    stream->codecpar->width = info.width;
    stream->codecpar->height = info.height;
    set_extradata(*stream->codecpar, info.extradata);
    AVStream* sound = nullptr;
    if (audio && !audio->packets.empty()) {
        const auto* audio_codec = avcodec_descriptor_get_by_name(audio->info.codec.c_str());
        if (!audio_codec)
            return std::unexpected("mux: unknown codec " + audio->info.codec);
        sound = avformat_new_stream(output.format, nullptr);
        sound->time_base = { 1, audio->info.sample_rate };
        sound->codecpar->codec_type = AVMEDIA_TYPE_AUDIO;
        sound->codecpar->codec_id = audio_codec->id;
        sound->codecpar->sample_rate = audio->info.sample_rate;
        sound->codecpar->frame_size = audio->info.frame_size;
        av_channel_layout_default(&sound->codecpar->ch_layout, audio->info.channels);
        set_extradata(*sound->codecpar, audio->info.extradata);
    }
    if (int rc = avio_open(&output.format->pb, temporary.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return std::unexpected("mux: " + av_text(rc));
    auto fail = [&](int rc) {
        avio_closep(&output.format->pb);
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        return std::unexpected("mux: " + av_text(rc));
    };
    if (int rc = avformat_write_header(output.format, nullptr); rc < 0)
        return fail(rc);
    const auto origin = packets.front().dts_us;
    AVPacket* packet = av_packet_alloc();
    auto write = [&](const VideoPacket& source, AVStream* to) {
        av_new_packet(packet, int(source.data.size()));
        std::memcpy(packet->data, source.data.data(), source.data.size());
        packet->stream_index = to->index;
        packet->pts = av_rescale_q(source.pts_us - origin, microseconds, to->time_base);
        packet->dts = av_rescale_q(source.dts_us - origin, microseconds, to->time_base);
        packet->duration = av_rescale_q(source.duration_us, microseconds, to->time_base);
        packet->flags = source.keyframe ? AV_PKT_FLAG_KEY : 0;
        int rc = av_interleaved_write_frame(output.format, packet);
        av_packet_unref(packet);
        return rc;
    };
    // Both streams in decoding-time order, which the muxer's interleaving expects.
    std::size_t v = 0;
    std::size_t a = 0;
    const std::size_t sound_count = sound ? audio->packets.size() : 0;
    while (v < packets.size() || a < sound_count) {
        bool take_sound = a < sound_count && (v == packets.size() || audio->packets[a].dts_us < packets[v].dts_us);
        int rc = take_sound ? write(audio->packets[a++], sound) : write(packets[v++], stream);
        if (rc < 0) {
            av_packet_free(&packet);
            return fail(rc);
        }
    }
    av_packet_free(&packet);
    if (int rc = av_write_trailer(output.format); rc < 0)
        return fail(rc);
    avio_closep(&output.format->pb);
    std::error_code error;
    // Readable by all whatever the umask, as the captures are.
    std::filesystem::permissions(temporary, std::filesystem::perms(0644), error);
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return std::unexpected("mux: " + error.message());
    }
    return {};
}

}
