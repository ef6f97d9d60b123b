#pragma once

// Puts a recording's sound where its stamps say it belongs on the file's
// timeline, without a hole where the stamps only drift.
//
// The feed's stamps follow the sound card's sample count, steered slowly
// towards the sound server's timing; while they settle at a recording's
// start they may move by tens of milliseconds within a second. Sound that
// slips that way against where it is being written is pulled back by
// stretching or squeezing it by at most one frame in `min_unit_frames`
// (1 %, a sixth of a semitone for a few seconds), spread evenly and
// interpolated, never by a block of silence. A real hole in the stamps (a
// device lost or changed, a resume) or a slip too large to spread is placed
// at once: silence fills a hole, sound already covered is cut.
//
// One per recording (its parts' sounds go on from one another); used by
// the thread that owns the writer.

#include <cstdint>
#include <span>
#include <vector>

namespace orvane::recorder {

class AudioTimeline {
public:
    // A chunk stamped this far (and a sixteenth of its length) from where
    // the last one ended starts after a hole or overlaps.
    static constexpr std::int64_t jump_us = 2'000;
    // Slips below this are left alone; correcting one goes on to zero.
    static constexpr std::int64_t start_slip_us = 2'000;
    // Slips beyond this are placed at once.
    static constexpr std::int64_t spread_limit_us = 60'000;
    // A slip is pulled back by about a fifth of itself every 100 ms, at
    // most one frame in `min_unit_frames` (1 %) and at least one in
    // `max_unit_frames` (0.25 %): a settling clock's 40 ms are gone within
    // five seconds.
    static constexpr std::int64_t spread_us = 500'000;
    static constexpr std::int64_t min_unit_frames = 100;
    static constexpr std::int64_t max_unit_frames = 400;

    AudioTimeline(std::uint32_t sample_rate_hz, std::uint32_t channels);

    // A chunk of interleaved samples whose first frame belongs `at_frame`
    // frames after the timeline's start; appends to `out` what the file gets
    // next. Before the first chunk the timeline is silent, and sound stamped
    // before its start is cut.
    void place(std::int64_t at_frame, std::span<const float> samples, std::vector<float>& out);
    // Appends what is held back for a correction under way: at the part's end.
    void flush(std::vector<float>& out);

    // Frames handed out so far.
    std::int64_t frames_out() const { return m_frames_out; }

private:
    enum class Unit {
        none,
        stretch, // n frames out of n - 1
        squeeze, // n frames out of n + 1
    };

    std::int64_t frames_of(std::int64_t us) const { return us * m_rate / 1'000'000; }
    void place_at_once(std::int64_t at_frame, std::span<const float>& samples, std::vector<float>& out);
    void begin_unit();
    // Hands out what the held frames allow; with `to_end` all of them.
    void drain(std::vector<float>& out, bool to_end);
    void make_unit(std::vector<float>& out);
    void pass_held(std::vector<float>& out);
    void emit(std::span<const float> frames, std::vector<float>& out);

    std::int64_t m_rate;
    std::size_t m_channels;
    bool m_started = false;
    // Where the next frame taken in lands on the timeline (a unit under way
    // counts as done).
    std::int64_t m_next_at = 0;
    // The stamp that follows the last chunk's sound: a chunk far from it is
    // a hole or an overlap, not a drift.
    std::int64_t m_stamp_end = 0;
    std::int64_t m_slip = 0; // left to spread, in frames
    bool m_correcting = false;
    bool m_cutting = false; // an overlap goes on into the next chunk
    Unit m_unit = Unit::none;
    std::int64_t m_unit_frames = 0;
    std::vector<float> m_held; // frames taken in, not yet handed out
    std::vector<float> m_before; // the frame before the held ones
    std::int64_t m_frames_out = 0;
};

}
