#pragma once

// The engine's times: 100-ns ticks inside the media work, milliseconds in
// records and commands, frames at a stream's rate for sound.

#include <algorithm>
#include <cstdint>

namespace orvane::video {

inline constexpr std::int64_t ticks_per_ms = 10'000;
inline constexpr std::int64_t ticks_per_second = 10'000'000;

// Milliseconds as ticks, saturating at the largest tick count.
inline std::int64_t ms_to_ticks(std::uint64_t ms)
{
    return ms >= std::uint64_t(INT64_MAX / ticks_per_ms) ? INT64_MAX : std::int64_t(ms) * ticks_per_ms;
}
// Ticks as whole milliseconds, a negative time counting 0.
inline std::uint64_t ticks_to_ms(std::int64_t ticks) { return std::uint64_t(std::max<std::int64_t>(ticks, 0) / ticks_per_ms); }

// Frames at `rate` from ticks and back, through 128 bits, rounded down.
inline std::int64_t ticks_to_frames(std::int64_t ticks, std::uint32_t rate)
{
    return std::int64_t(__int128(ticks) * rate / ticks_per_second);
}
inline std::int64_t frames_to_ticks(std::int64_t frames, std::uint32_t rate)
{
    return std::int64_t(__int128(frames) * ticks_per_second / std::max<std::uint32_t>(rate, 1));
}

}
