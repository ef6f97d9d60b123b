#include "platform/linux/capture_clock.h"

#include <algorithm>
#include <cstdlib>

namespace orvane::platform {

CaptureClock::CaptureClock(int sample_rate_hz)
    : m_rate(std::max(sample_rate_hz, 1))
{
}

std::int64_t CaptureClock::expected_us() const { return m_base_us + m_frames * 1'000'000 / m_rate; }

std::int64_t CaptureClock::stamp(std::int64_t frames, std::optional<std::int64_t> measured_us, std::int64_t now_us)
{
    if (!m_anchored || (!m_anchor_measured && measured_us)) {
        m_anchored = true;
        m_anchor_measured = measured_us.has_value();
        // Without the server's figure a block is taken as captured just
        // before it was read; its first figure, soon after, replaces that
        // guess at once rather than by steering.
        m_base_us = measured_us.value_or(now_us - frames * 1'000'000 / m_rate);
        m_frames = 0;
        m_offset_us = m_target_us = 0;
        m_window_start = 0;
        m_window_low.reset();
        m_far_low.reset();
    }
    const std::int64_t counted_us = expected_us();
    const bool settling = counted_us - m_base_us < settle_us;
    if (measured_us) {
        auto off = *measured_us - counted_us;
        m_window_low = m_window_low ? std::min(*m_window_low, off) : off;
    }
    const std::int64_t step
        = std::max<std::int64_t>(1, (settling ? settle_step_us_per_second : step_us_per_second) * frames / m_rate);
    m_offset_us += std::clamp(m_target_us - m_offset_us, -step, step);
    const std::int64_t out = counted_us + m_offset_us;
    m_frames += frames;
    const std::int64_t window = settling ? settle_window_us : window_us;
    if ((m_frames - m_window_start) * 1'000'000 / m_rate >= window)
        close_window();
    return out;
}

void CaptureClock::close_window()
{
    m_window_start = m_frames;
    if (!m_window_low)
        return;
    const std::int64_t low = *m_window_low;
    m_window_low.reset();
    m_target_us = low;
    if (std::llabs(low - m_offset_us) <= gap_us) {
        m_far_low.reset();
        return;
    }
    if (m_far_low && std::llabs(low - *m_far_low) <= agree_us) {
        m_offset_us = low;
        m_far_low.reset();
        return;
    }
    m_far_low = low;
}

void CaptureClock::skip(std::int64_t frames)
{
    if (m_anchored && frames > 0)
        m_frames += frames;
}

void CaptureClock::lost() { m_anchored = false; }

}
