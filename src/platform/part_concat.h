#pragma once

// One MP4 from a recording's parts, in order, with each part's timeline
// after the previous one's. A part begins where the longest stream of the
// one before ended; a stream that ended within half a second of there goes
// on from its own end instead, so a small difference between a part's
// sound and video lengths leaves neither a gap nor an overlap. With the
// parts' audio notes the sound is decoded and encoded again: the leading
// silence a note names is dropped, gaps are filled, and the drift between
// the sound's clock and the video's is taken out by dropping or repeating
// single frames under a short crossfade.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

// What the recording wrote of one part's sound: `skip` frames of leading
// silence, then `frames` frames of recorded sound (absent: not known), at
// `rate` Hz.
struct PartSound {
    std::optional<std::uint64_t> frames;
    std::uint64_t skip = 0;
    std::uint32_t rate = 0;
};

// Progress of a join: (done, total), total = parts x 1000.
using ConcatProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Writes `output` from `parts` with the sound rebuilt from `notes` (one per
// part). The joined file's length in milliseconds, or the failure's text:
// "つなぐ断片がありません" without parts, "音声が 1 本ではない（{} 本）" when the
// first part has not exactly one audio track, "音声のレートが印と違う（{} Hz）"
// when a note's rate is not the track's. A failure leaves no file. `log`
// hears how each part's sound was placed.
std::expected<std::uint64_t, std::string> concat_parts_rebuilt(const std::vector<std::filesystem::path>& parts,
    const std::vector<PartSound>& notes, const std::filesystem::path& output, const ConcatProgress& progress,
    const std::function<void(std::string)>& log);

// Writes `output` from `parts` with every stream copied as it is. Each
// stream of a part goes to the first stream of its kind of the first part's
// (one not taken yet by that part); what matches none is left out, a part
// matching nothing adds nothing. The joined file's length in milliseconds,
// or the failure's text: "つなぐ断片がありません", "先頭の断片にストリームがありません",
// or the library's. A part cut off by a crash gives what was read before
// its damaged end. A failure leaves no file.
std::expected<std::uint64_t, std::string> concat_parts_copied(
    const std::vector<std::filesystem::path>& parts, const std::filesystem::path& output, const ConcatProgress& progress);

// The frames of the part's first audio track as coded (its packets'
// durations at `rate`), or nothing when there is none.
std::optional<std::uint64_t> coded_audio_frames(const std::filesystem::path& part, std::uint32_t rate);

// One drift correction: `moves` frames dropped (positive) or repeated
// (negative), one every `every` frames; nothing when the sound's end is
// within rate / 50 frames of `target`.
struct DriftPlan {
    std::int64_t moves = 0;
    std::uint64_t every = 0;
    bool operator==(const DriftPlan&) const = default;
};
std::optional<DriftPlan> drift_plan(std::uint64_t written, std::uint64_t limit, std::uint64_t target, std::uint32_t rate);

// Applies a plan to interleaved 16-bit frames fed in any pieces.
class DriftFilter {
public:
    DriftFilter(DriftPlan plan, std::uint32_t rate, std::uint32_t channels);
    std::vector<std::int16_t> feed(const std::vector<std::int16_t>& samples);
    // What is still held back, unchanged.
    std::vector<std::int16_t> flush();

private:
    void emit_frame(std::size_t at, std::vector<std::int16_t>& out);
    std::vector<std::int16_t> m_carry;
    std::vector<std::int16_t> m_pending;
    std::size_t m_channels = 2;
    std::int64_t m_moves_left = 0;
    std::uint64_t m_period = 1;
    std::uint64_t m_countdown = 1;
    std::uint64_t m_blend = 1;
};

}
