#include "platform/video_packets.h"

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
    if (int rc = avformat_open_input(&format, path.c_str(), nullptr, nullptr); rc < 0)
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
    auto* stream = format->streams[index];
    VideoPacketFile out;
    out.info.codec = avcodec_get_name(stream->codecpar->codec_id);
    out.info.width = stream->codecpar->width;
    out.info.height = stream->codecpar->height;
    out.info.extradata.assign(stream->codecpar->extradata, stream->codecpar->extradata + stream->codecpar->extradata_size);
    AVPacket* packet = av_packet_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == index) {
            auto at = [&](std::int64_t value) {
                return value == AV_NOPTS_VALUE ? std::int64_t(0) : av_rescale_q(value, stream->time_base, microseconds);
            };
            out.packets.push_back({ at(packet->pts), at(packet->dts == AV_NOPTS_VALUE ? packet->pts : packet->dts),
                at(packet->duration), (packet->flags & AV_PKT_FLAG_KEY) != 0,
                std::vector<std::uint8_t>(packet->data, packet->data + packet->size) });
        }
        av_packet_unref(packet);
    }
    av_packet_free(&packet);
    return out;
}

std::expected<void, std::string> write_video_packets(
    const std::filesystem::path& path, const VideoStreamInfo& info, const std::vector<VideoPacket>& packets)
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
    if (!info.extradata.empty()) {
        stream->codecpar->extradata = static_cast<std::uint8_t*>(av_mallocz(info.extradata.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(stream->codecpar->extradata, info.extradata.data(), info.extradata.size());
        stream->codecpar->extradata_size = int(info.extradata.size());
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
    for (const auto& source : packets) {
        av_new_packet(packet, int(source.data.size()));
        std::memcpy(packet->data, source.data.data(), source.data.size());
        packet->stream_index = stream->index;
        packet->pts = av_rescale_q(source.pts_us - origin, microseconds, stream->time_base);
        packet->dts = av_rescale_q(source.dts_us - origin, microseconds, stream->time_base);
        packet->duration = av_rescale_q(source.duration_us, microseconds, stream->time_base);
        packet->flags = source.keyframe ? AV_PKT_FLAG_KEY : 0;
        int rc = av_interleaved_write_frame(output.format, packet);
        av_packet_unref(packet);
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
    std::filesystem::rename(temporary, path, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        return std::unexpected("mux: " + error.message());
    }
    return {};
}

}
