#pragma once

// A recording's parts joined into one MP4. When every part's audio note
// agrees with the sound actually coded into it, the sound is rebuilt from
// the notes (drift between the sound's clock and the video's taken out);
// otherwise, and whenever the rebuild fails, the parts are joined as they
// are. The join itself runs on a media worker.

#include "platform/part_concat.h"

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

// The boxes that fill `bytes` one after another: (type, payload). A size of
// 1 takes a 64-bit size, 0 runs to the end; a box that does not fit ends the
// list.
struct Mp4Box {
    std::string_view type;
    std::span<const std::uint8_t> payload;
};
std::vector<Mp4Box> list_child_boxes(std::span<const std::uint8_t> bytes);

// A part's coded sound in frames at `rate`, from the file's sample table:
// none for a fragmented file, a `moov` over 256 MiB, no sound track or more
// than one, or an empty one.
std::optional<std::uint64_t> coded_frames_from_file(const fs::path& part, std::uint32_t rate);

// Why a note does not fit its part's `coded` frames ("rate 7999",
// "frames 49025 + skip 0 > coded 48000", ...); none when it fits.
std::optional<std::string> note_misfit(const platform::PartSound& note, std::uint64_t coded);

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
