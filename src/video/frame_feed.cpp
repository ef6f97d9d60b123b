#include "video/frame_feed.h"

#include "video/media_time.h"

namespace orvane::video {

std::expected<bool, std::string> feed_range_frames(platform::VideoFrameReader& reader, std::uint64_t start_ms,
    std::optional<std::uint64_t> end_ms, ConvertJob* job, const FrameSink& sink)
{
    using Slot = platform::VideoFrameReader::Slot;
    if (start_ms > 0)
        (void)reader.seek(ms_to_ticks(start_ms));
    bool held = false;
    bool pushed = false;
    while (true) {
        if (auto checked = job_checkpoint(job); !checked)
            return std::unexpected(checked.error());
        auto next = reader.next();
        if (!next)
            return std::unexpected("ReadSample: " + next.error());
        if (!*next)
            break;
        const std::uint64_t m = ticks_to_ms(**next);
        if (end_ms && m > *end_ms)
            break;
        if (m + 1 < start_ms) {
            reader.hold(); // only to know the picture shown at the start
            held = true;
            continue;
        }
        if (held && !pushed && m > start_ms + 1) {
            auto go_on = sink(start_ms, Slot::held);
            if (!go_on)
                return std::unexpected(go_on.error());
            pushed = true;
            if (!*go_on)
                return true;
        }
        auto go_on = sink(m, Slot::current);
        if (!go_on)
            return std::unexpected(go_on.error());
        pushed = true;
        if (!*go_on)
            return true;
    }
    if (held && !pushed) {
        auto go_on = sink(start_ms, Slot::held);
        if (!go_on)
            return std::unexpected(go_on.error());
        pushed = true;
    }
    return pushed;
}

}
