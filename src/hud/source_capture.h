#pragma once

// One sound source being captured: the platform stream's blocks kept in
// order until the consumer's next tick takes them, so the consumer does its
// work on its own thread and never on the sound server's.

#include "platform/audio_capture.h"

#include <cstdint>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace orvane::hud {

struct AudioBlock {
    std::int64_t pts_us = 0; // CLOCK_MONOTONIC time of the first frame
    std::vector<float> samples; // interleaved
};

class SourceCapture {
public:
    // Blocks kept for a consumer that stopped taking (about two minutes of
    // 10 ms blocks); older ones are dropped and counted.
    static constexpr std::size_t max_blocks = 12'000;

    // Opens `device` (resolved already; empty: the flow's default). Fails
    // with the platform's text. Blocks for the stream's opening (3 s at most).
    static std::expected<std::unique_ptr<SourceCapture>, std::string> open(
        platform::AudioCapture& capture, platform::AudioFlow flow, const std::string& device, int sample_rate_hz, int channels);

    ~SourceCapture();

    // The blocks since the last call, oldest first. Any thread.
    std::vector<AudioBlock> take();
    // Blocks dropped because nobody took them.
    std::size_t dropped() const;
    const std::string& device_id() const { return m_device; }
    int channels() const { return m_channels; }
    // Returns once the stream delivers nothing more.
    void close();

private:
    SourceCapture() = default;
    void push(const platform::CapturedAudio& audio);

    std::unique_ptr<platform::AudioStream> m_stream;
    std::string m_device;
    int m_channels = 2;
    mutable std::mutex m_mutex;
    std::deque<AudioBlock> m_blocks;
    std::size_t m_dropped = 0;
};

}
