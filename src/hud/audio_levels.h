#pragma once

// The process-wide sound values the meters, the mute switches and the pages
// share, and the per-block sample work (gain, mute, peak) every capture does.
// Each value is one atomic: any thread reads or writes it without a lock; at
// most one feeding thread (a recording's feed or the level monitor) writes the
// meters at a time.

#include <atomic>
#include <cstdint>
#include <span>
#include <vector>

namespace orvane::hud {

enum class AudioSource {
    none,
    system,
    mic,
};

struct AudioState {
    std::atomic<float> level_sys { 0 };
    std::atomic<float> level_mic { 0 };
    std::atomic<bool> has_sys { false };
    std::atomic<bool> has_mic { false };
    std::atomic<bool> sys_muted { false };
    std::atomic<bool> mic_muted { false };
    // Recording feeds running now; non-zero means a recording has sound.
    std::atomic<int> recordings { 0 };
    // The gains and automatic level a settings save hands to the running
    // captures (capture_packets.h's LiveGains word); 0 until one is published.
    std::atomic<std::uint64_t> live_gains { 0 };

    bool recording() const { return recordings.load() > 0; }
    std::atomic<float>& level(AudioSource source) { return source == AudioSource::mic ? level_mic : level_sys; }
    std::atomic<bool>& muted(AudioSource source) { return source == AudioSource::mic ? mic_muted : sys_muted; }
};

// A gain setting in percent as a factor: clamped to 25..1000 percent, so
// 0.25..10.
float gain_factor(std::uint32_t percent);

// One meter step: a peak above the level lifts it, otherwise the level falls
// by 7 %; below 0.002 it reads 0 and it never exceeds 1.
float next_level(float level, float peak);

// Applies `gain` to `samples` in place, each result clipped to -1..1 (all
// zeros when `muted`), and answers the block's highest magnitude after that.
float process_block(std::span<float> samples, float gain, bool muted);

}
