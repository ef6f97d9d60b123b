#pragma once

// The decode loop over one range of a source's video, shared by the
// re-encoding saves and the GIF and WebP exports: every frame that falls
// into the range goes to a sink with its source time, and the picture
// already on show at the range's start is handed over at that start when no
// frame begins exactly there. The sink takes the pixels it wants (at the
// size it wants) from the reader's slot, so dropped frames cost no copy.

#include "platform/media_files.h"
#include "video/media_worker.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvane::video {

// A frame for the sink: its time in the source (ms) and where its pixels
// are. Answers whether to go on (false ends the range) or the sink's error.
using FrameSink = std::function<std::expected<bool, std::string>(std::uint64_t ms, platform::VideoFrameReader::Slot slot)>;

// Feeds [start_ms, end_ms] (no end: to the end of the video) of `reader`;
// whether any frame reached the sink. A cancelled job ends it with
// "canceled".
std::expected<bool, std::string> feed_range_frames(platform::VideoFrameReader& reader, std::uint64_t start_ms,
    std::optional<std::uint64_t> end_ms, ConvertJob* job, const FrameSink& sink);

}
