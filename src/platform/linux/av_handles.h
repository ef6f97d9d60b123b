#pragma once

// Owners of FFmpeg's contexts, frames and packets, and its error texts: one
// place for the media files of recordings.

#include "pixels/pixel_limit.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <memory>
#include <string>

namespace orvane::platform::av {

inline std::string text(int code)
{
    char buffer[AV_ERROR_MAX_STRING_SIZE] {};
    av_strerror(code, buffer, sizeof buffer);
    return buffer;
}

// avformat_open_input with FFmpeg's largest single allocation held below the
// decoders' allowance (a process-wide setting, made again before each open):
// a file that declares a huge index or frame fails to open or decode instead
// of taking gigabytes. FFmpeg grants a block of exactly its bound, and a
// 1.4 KB file asked for exactly 512 MiB.
inline int open_input_bounded(AVFormatContext** context, const char* path)
{
    av_max_alloc(std::size_t(pixels::k_image_allowance_bytes) - 1);
    return avformat_open_input(context, path, nullptr, nullptr);
}

struct FormatCloser {
    void operator()(AVFormatContext* context) const
    {
        if (!context)
            return;
        if (context->pb && !(context->oformat->flags & AVFMT_NOFILE))
            avio_closep(&context->pb);
        avformat_free_context(context);
    }
};
struct InputCloser {
    void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct CodecCloser {
    void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FrameCloser {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketCloser {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
using OutputPtr = std::unique_ptr<AVFormatContext, FormatCloser>;
using InputPtr = std::unique_ptr<AVFormatContext, InputCloser>;
using CodecPtr = std::unique_ptr<AVCodecContext, CodecCloser>;
using FramePtr = std::unique_ptr<AVFrame, FrameCloser>;
using PacketPtr = std::unique_ptr<AVPacket, PacketCloser>;

}
