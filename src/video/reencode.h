#pragma once

// Keeping segments by encoding the video again: the kept ranges decoded and
// encoded to H.264 into a temporary file beside the output, then the chosen
// sound of the same ranges mixed into one AAC track beside the copied video,
// and the result moved into place. The temporary file is registered, so a
// crash leaves nothing a later sweep cannot find.

#include "video/keep_outcome.h"
#include "video/media_worker.h"
#include "video/save_jobs.h"
#include "video/temp_outputs.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// The encoding of a source: its size made even (at least 2), its rate
// rounded within 1..60 (30 when unknown, at most 5 for a sparse source), and
// width x height x rate / 10 bits a second within 1 and 20 Mbit/s.
struct EncodeSettings {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t fps = 30;
    std::uint32_t bit_rate = 0;
    bool operator==(const EncodeSettings&) const = default;
};
EncodeSettings encode_settings(std::uint32_t width, std::uint32_t height, double fps, bool sparse);

// The track numbers a selection names among `track_count` tracks.
std::vector<std::uint32_t> chosen_tracks(const AudioSelection& selection, std::uint32_t track_count);

// The outcome of putting the sound beside the re-encoded video.
struct MuxOutcome {
    enum class Kind {
        no_audio, // nothing written: no chosen track could be read
        muxed, // the output is complete
    };
    Kind kind = Kind::no_audio;
    std::uint32_t unreadable = 0; // chosen tracks left out
};

// Writes `output` from `video` (copied) and the chosen tracks of `source`
// over `ranges` (source ms, in output order), mixed. On a media worker.
std::expected<MuxOutcome, std::string> mux_audio_tracks(const fs::path& source, const std::vector<std::uint32_t>& tracks,
    const fs::path& video, const fs::path& output, const std::vector<Segment>& ranges, ConvertJob* job);

// The whole re-encode into `output` (which exists as a reservation).
std::expected<KeepOutcome, std::string> keep_segments_reencode(const fs::path& source, const fs::path& output,
    const std::vector<Segment>& segments, const AudioSelection& selection, std::uint32_t track_count, ConvertJob* job,
    TempOutputs& temps);

}
