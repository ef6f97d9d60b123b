#pragma once

// Short sounds on the default audio output: one mono buffer of 32-bit float
// samples, played to its end before the call returns.

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>

namespace orvane::platform {

class SoundOutput {
public:
    virtual ~SoundOutput() = default;

    // Opens the default output device, plays `samples` (mono, -1..1, at
    // `rate_hz`) at full volume, waits until the device has played the last
    // one and closes it again. Blocks for the sound's length plus the
    // device's latency. Fails with "audio stream open error: {reason}" when no
    // output device answers, and with "audio sink error: {reason}" when the
    // device refuses or breaks off the playback. Any thread; calls on two
    // threads play at the same time on two streams.
    virtual std::expected<void, std::string> play_blocking(std::span<const float> samples, std::uint32_t rate_hz) = 0;
};

// `app_name` names the stream's client to the sound server.
std::unique_ptr<SoundOutput> make_linux_sound_output(std::string app_name);

}
