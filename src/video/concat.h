#pragma once

// A recording's parts joined into one MP4. When every part's audio note
// agrees with the sound actually coded into it, the sound is rebuilt from
// the notes (drift between the sound's clock and the video's taken out);
// otherwise, and whenever the rebuild fails, the parts are joined as they
// are. The join itself runs on a media worker.

#include "platform/part_concat.h"
#include "video/part_notes.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// Writes `output` from `parts` (in order). With `notes` (one per part; a
// count that differs drops them) checked against each part's coded sound,
// the sound is rebuilt; a misfit or a failed rebuild is logged and the parts
// are joined as they are. The joined length in ms, or the last join's text.
std::expected<std::uint64_t, std::string> concat_parts(const std::vector<fs::path>& parts,
    std::optional<std::vector<platform::PartSound>> notes, const fs::path& output, const platform::ConcatProgress& progress);

// Whether a single part's sound, as its note counts it, runs more than 50 ms
// past the end of its video (its sound is then rebuilt to fit); false
// without a frame count or on any failure.
bool audio_stream_info(const fs::path& part, const platform::PartSound& note);

}
