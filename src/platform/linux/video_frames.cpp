#include "platform/video_frames.h"

#include "pixels/pixel_limit.h"
#include "platform/linux/av_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <cstring>

namespace orvane::platform {

namespace {

    std::string av_text(int code)
    {
        char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(code, buffer, sizeof buffer);
        return buffer;
    }

    struct Input {
        AVFormatContext* format = nullptr;
        AVCodecContext* codec = nullptr;
        int stream = -1;
        ~Input()
        {
            avcodec_free_context(&codec);
            avformat_close_input(&format);
        }
    };

    std::expected<void, std::string> open_input(Input& in, const std::filesystem::path& path, bool with_decoder)
    {
        if (int code = av::open_input_bounded(&in.format, path.c_str()); code < 0)
            return std::unexpected("avformat_open_input: " + av_text(code));
        if (int code = avformat_find_stream_info(in.format, nullptr); code < 0)
            return std::unexpected("avformat_find_stream_info: " + av_text(code));
        if (!with_decoder)
            return {};
        const AVCodec* decoder = nullptr;
        in.stream = av_find_best_stream(in.format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (in.stream < 0 || !decoder)
            return std::unexpected(std::string("no video stream"));
        // The stream's declared size is held to the decoders' pixel limit, and
        // so is every frame the decoder meets.
        const AVCodecParameters* declared = in.format->streams[in.stream]->codecpar;
        if (auto within = pixels::check_pixel_limit(std::uint64_t(std::max(declared->width, 0)),
                std::uint64_t(std::max(declared->height, 0)));
            !within)
            return std::unexpected(within.error());
        in.codec = avcodec_alloc_context3(decoder);
        if (!in.codec)
            return std::unexpected(std::string("avcodec_alloc_context3 failed"));
        avcodec_parameters_to_context(in.codec, declared);
        in.codec->max_pixels = std::int64_t(pixels::k_max_image_pixels);
        if (int code = avcodec_open2(in.codec, decoder, nullptr); code < 0)
            return std::unexpected("avcodec_open2: " + av_text(code));
        return {};
    }

    RgbaImage convert(const AVFrame* frame, std::uint32_t width)
    {
        std::uint32_t height = std::max<std::uint32_t>(1,
            static_cast<std::uint32_t>(double(frame->height) * width / std::max(1, frame->width) + 0.5));
        SwsContext* scaler = sws_getContext(frame->width, frame->height, AVPixelFormat(frame->format),
            int(width), int(height), AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
        RgbaImage image;
        image.width = width;
        image.height = height;
        image.pixels.resize(std::size_t(width) * height * 4);
        std::uint8_t* planes[1] = { reinterpret_cast<std::uint8_t*>(image.pixels.data()) };
        int strides[1] = { int(width * 4) };
        sws_scale(scaler, frame->data, frame->linesize, 0, frame->height, planes, strides);
        sws_freeContext(scaler);
        return image;
    }

    class LinuxVideoFrames final : public VideoFrames {
    public:
        std::expected<std::uint64_t, std::string> duration_ms(const std::filesystem::path& path) const override
        {
            Input in;
            if (auto opened = open_input(in, path, false); !opened)
                return std::unexpected(opened.error());
            if (in.format->duration == AV_NOPTS_VALUE || in.format->duration < 0)
                return std::unexpected(std::string("duration unknown"));
            return std::uint64_t(in.format->duration / (AV_TIME_BASE / 1000));
        }

        std::expected<RgbaImage, std::string> frame_at(
            const std::filesystem::path& path, std::uint64_t at_ms, std::uint32_t width) const override
        {
            Input in;
            if (auto opened = open_input(in, path, true); !opened)
                return std::unexpected(opened.error());
            AVStream* stream = in.format->streams[in.stream];
            std::int64_t target = av_rescale_q(std::int64_t(at_ms), AVRational { 1, 1000 }, stream->time_base);
            if (at_ms > 0)
                av_seek_frame(in.format, in.stream, target, AVSEEK_FLAG_BACKWARD);
            AVPacket* packet = av_packet_alloc();
            AVFrame* frame = av_frame_alloc();
            std::expected<RgbaImage, std::string> result = std::unexpected(std::string("no frame decoded"));
            bool draining = false;
            while (true) {
                if (!draining) {
                    int code = av_read_frame(in.format, packet);
                    if (code < 0) {
                        draining = true;
                        avcodec_send_packet(in.codec, nullptr);
                    } else if (packet->stream_index != in.stream) {
                        av_packet_unref(packet);
                        continue;
                    } else {
                        avcodec_send_packet(in.codec, packet);
                        av_packet_unref(packet);
                    }
                }
                int code = avcodec_receive_frame(in.codec, frame);
                if (code == AVERROR(EAGAIN) && !draining)
                    continue;
                if (code < 0)
                    break;
                std::int64_t pts = frame->best_effort_timestamp;
                if (at_ms == 0 || pts == AV_NOPTS_VALUE || pts >= target) {
                    result = convert(frame, width);
                    break;
                }
            }
            av_frame_free(&frame);
            av_packet_free(&packet);
            return result;
        }
    };

}

std::unique_ptr<VideoFrames> make_linux_video_frames() { return std::make_unique<LinuxVideoFrames>(); }

}
