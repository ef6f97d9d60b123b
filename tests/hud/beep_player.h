#pragma once

// A player of beeps at given instants of CLOCK_MONOTONIC into the default
// sink, for the scenes of the A/V figures and the recording's sync case,
// with the clock and a sleep until an instant of it.

#include <pulse/simple.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <vector>

namespace orvane::testing {

inline std::int64_t monotonic_ns()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

inline void sleep_until_ns(std::int64_t at_ns)
{
    timespec until { time_t(at_ns / 1'000'000'000), long(at_ns % 1'000'000'000) };
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) { }
}

// Stereo float at `rate` into the default sink through a 500 ms buffer;
// null when the server refuses it (`error` then says why).
inline pa_simple* open_beep_stream(const char* client, int rate, int* error)
{
    const pa_sample_spec spec { PA_SAMPLE_FLOAT32LE, std::uint32_t(rate), 2 };
    const pa_buffer_attr attributes { .maxlength = std::uint32_t(-1),
        .tlength = std::uint32_t(rate / 2 * 2 * sizeof(float)),
        .prebuf = std::uint32_t(-1),
        .minreq = std::uint32_t(-1),
        .fragsize = std::uint32_t(-1) };
    return pa_simple_new(nullptr, client, PA_STREAM_PLAYBACK, nullptr, "beeps", &spec, nullptr, &attributes, error);
}

// Plays silence into `stream` in 10 ms blocks, with a 30 ms beep of 1 kHz
// starting at the sample the stream's latency says is heard at `due_ns(n)`
// for n = first, first + 1, ...; `placed(n, late_ns)` says how late beep n
// was placed (a player that fell behind places it as soon as it can). Ends
// when `go_on` answers false or the stream fails; the stream stays open.
inline void play_beeps(pa_simple* stream, int rate, std::int64_t first,
    const std::function<std::int64_t(std::int64_t)>& due_ns,
    const std::function<void(std::int64_t, std::int64_t)>& placed, const std::function<bool()>& go_on)
{
    constexpr std::int64_t ns_per_second = 1'000'000'000;
    const int block_frames = rate / 100;
    const int beep_frames = rate * 30 / 1000;
    std::vector<float> block(std::size_t(block_frames) * 2);
    std::optional<int> beep_at;
    for (std::int64_t next = first; go_on();) {
        int error = 0;
        const std::int64_t heard_ns = monotonic_ns() + std::int64_t(pa_simple_get_latency(stream, &error)) * 1000;
        std::ranges::fill(block, 0.0f);
        int from = 0;
        const std::int64_t due = due_ns(next);
        if (const std::int64_t due_frame = (due - heard_ns) * rate / ns_per_second; !beep_at && due_frame < block_frames) {
            from = int(std::max<std::int64_t>(due_frame, 0));
            beep_at = 0;
            placed(next++, heard_ns + std::int64_t(from) * ns_per_second / rate - due);
        }
        for (int i = from; beep_at && i < block_frames; ++i) {
            auto value = float(0.8 * std::sin(2 * M_PI * 1000.0 * *beep_at / rate));
            block[std::size_t(i) * 2] = block[std::size_t(i) * 2 + 1] = value;
            if (++*beep_at == beep_frames)
                beep_at.reset();
        }
        if (pa_simple_write(stream, block.data(), block.size() * sizeof(float), &error) < 0)
            return;
    }
}

}
