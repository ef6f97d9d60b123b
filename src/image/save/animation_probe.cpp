#include "image/save/animation_probe.h"

#include "decode/face.h"
#include "image/save/file_writes.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <span>
#include <vector>

#include <webp/decode.h>
#include <webp/demux.h>

namespace orvane::image::save {

namespace {

    using Bytes = std::span<const std::uint8_t>;

    // Frames that read in full and could be held as pixels, counted up to `limit`.
    int good_gif_frames(Bytes bytes, int limit)
    {
        decode::GifReader gif(bytes);
        int good = 0;
        while (good < limit) {
            auto frame = gif.next_frame();
            if (!frame || !*frame)
                break;
            if (!decode::check_allowance((*frame)->width, (*frame)->height, 4))
                break;
            ++good;
        }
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
                    && decode::check_allowance(std::uint64_t(width), std::uint64_t(height), 4)) {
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
    return decode::decode_image_any(target) ? StillReplace::allowed : StillReplace::protect;
}

}
