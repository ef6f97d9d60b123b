#pragma once

// The capture time of each block of a capture stream. The stamps follow the
// stream's own sample count, anchored once on the monotonic clock (on the
// server's first figure, or a guess from the reading until that comes); the
// server's timing (the capture time of the block) only steers them slowly.
// A busy machine runs the stream's callbacks late and the server's timing
// figures go stale in the meantime, which makes a measurement late, never
// early, so the lowest measurement of each window is the one that counts, and
// a single late measurement moves nothing.

#include <cstdint>
#include <optional>

namespace orvane::platform {

class CaptureClock {
public:
    // After the first block (or a loss) the stamps settle on the server's
    // timing quickly; the server's figures are at their least steady then.
    static constexpr std::int64_t settle_us = 5'000'000;
    static constexpr std::int64_t settle_window_us = 250'000;
    static constexpr std::int64_t window_us = 1'000'000;
    // The most the stamps move per second of sound: quick while settling,
    // slow after (room for sound cards whose clock runs 1000 ppm off).
    static constexpr std::int64_t settle_step_us_per_second = 50'000;
    static constexpr std::int64_t step_us_per_second = 1000;
    // Two whole windows in a row this far off, and by the same amount, mean
    // the count lost samples the server did not report (a stall it dropped
    // them in, a rewind); the stamps then jump. Stale figures race ahead
    // instead, so two windows of them disagree.
    static constexpr std::int64_t gap_us = 100'000;
    static constexpr std::int64_t agree_us = 20'000;

    explicit CaptureClock(int sample_rate_hz);

    // The stamp of a block of `frames` frames; `measured_us` is the server's
    // figure for its first frame on the monotonic clock (absent when the
    // server gave none), `now_us` the monotonic clock as the block is read.
    std::int64_t stamp(std::int64_t frames, std::optional<std::int64_t> measured_us, std::int64_t now_us);
    // A hole of `frames` the server left out: the next stamp moves past it.
    void skip(std::int64_t frames);
    // Samples lost in an unknown amount (an overrun): the next block anchors
    // anew.
    void lost();

private:
    std::int64_t expected_us() const;
    void close_window();

    int m_rate;
    bool m_anchored = false;
    bool m_anchor_measured = false; // frame 0's time came from the server, not a guess
    std::int64_t m_base_us = 0; // the monotonic time of frame 0 of the stretch
    std::int64_t m_frames = 0; // frames since frame 0
    std::int64_t m_offset_us = 0; // steering applied to the count so far
    std::int64_t m_target_us = 0; // where the steering heads
    std::int64_t m_window_start = 0; // in frames
    std::optional<std::int64_t> m_window_low; // lowest measured - expected in the window
    std::optional<std::int64_t> m_far_low; // the last window's, when it was far off
};

}
