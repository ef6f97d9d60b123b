#pragma once

// Keeping segments without decoding: each segment's compressed samples
// copied from the keyframe at or before its start, the segments one after
// the other on one timeline; the chosen sound copied with them, or mixed
// from several tracks. Decode times are made anew from the presentation
// times, so reordered (B-frame) video stays valid across the joins. Also the
// checks that decide whether a copy may be used at all.

#include "video/keep_outcome.h"
#include "video/media_worker.h"
#include "video/save_jobs.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <queue>
#include <string>
#include <vector>

namespace orvane::video {

namespace fs = std::filesystem;

// How far a video's packets come ahead of their presentation order: the
// largest number of places a packet's presentation position lies before
// its decoding position, and one frame's duration in ticks (at least 1).
struct ReorderMeasure {
    std::uint64_t depth = 0;
    std::int64_t frame_duration = 333'333;
    bool operator==(const ReorderMeasure&) const = default;
};
// From presentation times in decoding order; the default with fewer than 2.
ReorderMeasure reorder_measure(const std::vector<std::int64_t>& times);
// From the first 900 packets of stream `stream`; the default on any failure.
ReorderMeasure reorder_depth(const fs::path& path, int stream);

// Decode times for packets handed in decoding order with their presentation
// times: strictly increasing, never after the presentation time, trailing it
// by the reorder depth.
class DecodeTimes {
public:
    explicit DecodeTimes(ReorderMeasure measure)
        : m_measure(measure)
    {
    }
    std::int64_t next(std::int64_t pts);

private:
    ReorderMeasure m_measure;
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> m_window;
    std::uint64_t m_seen = 0;
    std::int64_t m_last = INT64_MIN;
};

// Whether each audio track (in track order) and the first video stream can
// be stored in MP4 as they are. Fails with "映像ストリームがありません" for a
// file without video, or the platform's text.
struct CopyProbe {
    std::vector<bool> audio_copyable;
    bool video_copyable = false;
    std::int64_t duration = 0; // declared, in ticks; 0 when not
};
std::expected<CopyProbe, std::string> copy_codec_probe(const fs::path& path);

// Whether a copy of every segment starts close enough to its asked start
// (within 100 ms, or within 3 s and a quarter of its length) and, without
// sound, ends close enough to its asked end. A failed seek or read answers
// false.
std::expected<bool, std::string> cut_point_check(const fs::path& path, const std::vector<Segment>& segments, bool has_audio);

// The copy itself into `output` (created or replaced). Fails with the step's
// text, "ストリームがありません", "映像ストリームがありません",
// "ミックスする音声トラックがありません", "区間 {n} に映像がありません" or "canceled".
std::expected<KeepOutcome, std::string> stream_copy(const fs::path& source, const fs::path& output,
    const std::vector<Segment>& segments, const AudioSelection& selection, ConvertJob* job);

// A rebuild that encodes only what a copy cannot start with: each segment
// from its asked start exactly, its frames up to the next keyframe encoded
// afresh in front of the copied rest, in one track. Fails with the head
// encoder's text for video it cannot join (not H.264 of 8-bit 4:2:0), or
// the copy's texts.
std::expected<KeepOutcome, std::string> rebuild_heads(const fs::path& source, const fs::path& output,
    const std::vector<Segment>& segments, const AudioSelection& selection, ConvertJob* job);

// Whether the first video packets are sparse: fewer than 2 a second over the
// first 300 packets (or the whole video when it ends sooner).
std::expected<bool, std::string> sparse_video(const fs::path& path, std::uint64_t duration_ms);

}
