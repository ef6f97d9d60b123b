#include "image/save/animation_probe.h"

#include "image/decode/decoded_image.h"
#include "image/decode/image_decode.h"
#include "image/save/file_writes.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include <gif_lib.h>
#include <webp/decode.h>
#include <webp/demux.h>

namespace orvane::image::save {

namespace {

    using Bytes = std::span<const std::uint8_t>;

    struct GifSource {
        Bytes bytes;
        std::size_t at = 0;
    };

    int gif_read(GifFileType* gif, GifByteType* out, int length)
    {
        auto* source = static_cast<GifSource*>(gif->UserData);
        const std::size_t n = std::min<std::size_t>(std::size_t(std::max(length, 0)), source->bytes.size() - source->at);
        std::memcpy(out, source->bytes.data() + source->at, n);
        source->at += n;
        return int(n);
    }

    // Frames whose pixel data reads in full, counted up to `limit`.
    int good_gif_frames(Bytes bytes, int limit)
    {
        GifSource source { bytes, 0 };
        int error = 0;
        GifFileType* gif = DGifOpen(&source, gif_read, &error);
        if (!gif)
            return 0;
        int good = 0;
        std::vector<GifPixelType> line;
        while (good < limit) {
            GifRecordType record;
            if (DGifGetRecordType(gif, &record) == GIF_ERROR || record == TERMINATE_RECORD_TYPE)
                break;
            if (record == EXTENSION_RECORD_TYPE) {
                int code = 0;
                GifByteType* block = nullptr;
                if (DGifGetExtension(gif, &code, &block) == GIF_ERROR)
                    break;
                bool broken = false;
                while (block) {
                    if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) {
                        broken = true;
                        break;
                    }
                }
                if (broken)
                    break;
                continue;
            }
            if (record != IMAGE_DESC_RECORD_TYPE)
                continue;
            if (DGifGetImageDesc(gif) == GIF_ERROR)
                break;
            const int width = gif->Image.Width, height = gif->Image.Height;
            if (width <= 0 || height <= 0 || !check_allowance(std::uint64_t(width), std::uint64_t(height), 4))
                break;
            line.resize(std::size_t(width));
            bool complete = true;
            for (int row = 0; row < height && complete; ++row)
                complete = DGifGetLine(gif, line.data(), width) != GIF_ERROR;
            if (!complete)
                break;
            ++good;
        }
        DGifCloseFile(gif, nullptr);
        return good;
    }

    // A WebP animation replaceable by a still: exactly one frame, and it decodes.
    bool webp_single_good_frame(Bytes bytes)
    {
        WebPData data { bytes.data(), bytes.size() };
        WebPDemuxer* demux = WebPDemux(&data);
        if (!demux)
            return false;
        bool single = false;
        if (WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT) == 1) {
            WebPIterator frame;
            if (WebPDemuxGetFrame(demux, 1, &frame)) {
                int width = 0, height = 0;
                if (WebPGetInfo(frame.fragment.bytes, frame.fragment.size, &width, &height)
                    && check_allowance(std::uint64_t(width), std::uint64_t(height), 4)) {
                    std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * 4);
                    single = WebPDecodeRGBAInto(frame.fragment.bytes, frame.fragment.size, pixels.data(),
                                 pixels.size(), width * 4)
                        != nullptr;
                }
                WebPDemuxReleaseIterator(&frame);
            }
        }
        WebPDemuxDelete(demux);
        return single;
    }

    bool is_gif(Bytes bytes)
    {
        return bytes.size() >= 6 && (std::memcmp(bytes.data(), "GIF87a", 6) == 0 || std::memcmp(bytes.data(), "GIF89a", 6) == 0);
    }

    bool is_webp(Bytes bytes)
    {
        return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0;
    }

}

StillReplace may_replace_with_still(const std::filesystem::path& target)
{
    switch (entry_kind(target)) {
    case EntryKind::none:
    case EntryKind::link:
    case EntryKind::folder:
    case EntryKind::other:
        // Nothing of ours to protect; the write itself refuses what it must.
        return StillReplace::allowed;
    case EntryKind::unreadable:
        return StillReplace::protect;
    case EntryKind::regular:
        break;
    }
    std::ifstream in(target, std::ios::binary);
    if (!in)
        return StillReplace::protect;
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return StillReplace::protect;
    if (is_gif(bytes))
        return good_gif_frames(bytes, 2) == 1 ? StillReplace::allowed : StillReplace::protect;
    if (is_webp(bytes)) {
        WebPBitstreamFeatures features;
        if (WebPGetFeatures(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK)
            return StillReplace::protect;
        if (features.has_animation)
            return webp_single_good_frame(bytes) ? StillReplace::allowed : StillReplace::protect;
    }
    // A still WebP or any other format: replaceable once it decodes (the
    // format by content, else by the extension).
    return decode_image_any(target) ? StillReplace::allowed : StillReplace::protect;
}

}
