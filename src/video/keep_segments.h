#pragma once

// Writing the chosen ranges of a video into a new MP4, one after the other,
// by the cheapest way that keeps what the user asked: copying the compressed
// samples when the codec allows it and every range can start near its
// keyframe, otherwise encoding the video again; a failed way falls back to
// the other (unless the job was cancelled or the source is an MP4, whose
// failed copy is final).

#include "video/keep_outcome.h"
#include "video/save_jobs.h"
#include "video/temp_outputs.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// A recording of the program's own with three tracks holds the mix, the
// system sound and the microphone; the page numbers the last two 0 and 1,
// and both together are the mix.
AudioSelection renumbered_for_three_tracks(const AudioSelection& selection);
// What a copy keeps: tracks that cannot be copied are mixed (encoded) instead.
AudioSelection copy_selection(const AudioSelection& working, const std::vector<bool>& audio_copyable);

// Fails before touching anything with "残す区間がありません" for no segment or
// "終了位置が開始位置より前です" for one that does not end after its start.
std::expected<KeepOutcome, std::string> keep_segments(const fs::path& source, const fs::path& output,
    const std::vector<Segment>& segments, const AudioSelection& selection, ConvertJob* job, TempOutputs& temps);

// One range: its actual start is the first segment's, or `start_ms` when none
// was reported.
struct KeptRange {
    std::uint64_t actual_start_ms = 0;
    KeepOutcome outcome;
};
std::expected<KeptRange, std::string> keep_range(const fs::path& source, const fs::path& output, std::uint64_t start_ms,
    std::uint64_t end_ms, const AudioSelection& selection, ConvertJob* job, TempOutputs& temps);

// Whether the extension is mp4, m4v or mov (any case).
bool is_mp4_family_path(const fs::path& path);

}
