#pragma once

// Recording sound from the sound server: the outputs whose sound can be
// taken (each output's monitor) and the inputs (microphones), the default of
// each, a watch on changes, and capture streams that hand over interleaved
// float samples stamped on the monotonic clock.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::platform {

enum class AudioFlow {
    none,
    output, // the sound an output device plays (its monitor)
    input, // a microphone or line input
};

struct AudioEndpoint {
    std::string id; // the server's name for the device; stable while it is plugged in
    std::string name; // what a user reads; may be empty
    bool hands_free = false; // an input on a headset's call profile
};

struct AudioEndpointList {
    std::vector<AudioEndpoint> outputs; // in the server's order
    std::vector<AudioEndpoint> inputs; // without the outputs' monitors
    std::string default_output; // empty when there is none
    std::string default_input;
};

// One block of captured sound as the server delivered it.
struct CapturedAudio {
    std::int64_t pts_us = 0; // capture time of the first frame, CLOCK_MONOTONIC
    int sample_rate_hz = 0;
    int channels = 0;
    std::span<const float> samples; // interleaved, valid only during the call
};

// An open capture; closing (or destroying) it returns once no callback runs
// any more.
class AudioStream {
public:
    virtual ~AudioStream() = default;
    // The id of the device the stream records from.
    virtual const std::string& device_id() const = 0;
    virtual void close() = 0;
};

// Ends a watch when destroyed; returns once no callback runs any more.
class AudioWatch {
public:
    virtual ~AudioWatch() = default;
};

// An output's volume as the server applies it.
struct OutputVolume {
    std::string id; // the output's name
    float volume_db = 0.0f; // the loudest channel's; -inf at zero
    float scalar = 1.0f; // the same as a linear factor, 0..1 (more when boosted)
    bool muted = false;
    // The device applies the volume itself, so its monitor carries the sound
    // before the volume; otherwise the server scales the samples and the
    // monitor carries them after.
    bool hardware = false;
};

struct AudioStreamRequest {
    AudioFlow flow = AudioFlow::none;
    std::string device_id; // empty: the flow's default device at opening time
    int sample_rate_hz = 48000; // the server converts rate and channel layout
    int channels = 2;
    int block_ms = 10; // the size the server is asked to deliver in
};

class AudioCapture {
public:
    virtual ~AudioCapture() = default;

    // The devices present now. Fails with "sound server: {reason}" when no
    // server answers within 3 s. Any thread; blocks for one round trip.
    virtual std::expected<AudioEndpointList, std::string> list_endpoints() = 0;

    // Calls `changed` on a thread of the watch's own after a device came,
    // went or a default changed (several changes may give one call). Fails
    // as list_endpoints does.
    virtual std::expected<std::unique_ptr<AudioWatch>, std::string> watch_endpoints(std::function<void()> changed) = 0;

    // The volume and mute of output `id` (empty: the default output). Fails
    // as list_endpoints does, or with "no such device: {id}".
    virtual std::expected<OutputVolume, std::string> output_volume(const std::string& id) = 0;

    // Opens a capture stream; `on_audio` runs on a thread of the stream's own
    // for each block, in order. A block after a gap (the device stalled or
    // the server restarted) shows as a jump in pts_us. Fails with "sound
    // server: {reason}" or "no such device: {id}" within 3 s.
    virtual std::expected<std::unique_ptr<AudioStream>, std::string> open_stream(
        const AudioStreamRequest& request, std::function<void(const CapturedAudio&)> on_audio)
        = 0;
};

// Whether a device with these properties is a headset's call (hands-free)
// input: on the Bluetooth bus with a head-unit or hands-free profile.
bool is_call_profile(std::string_view bus, std::string_view profile);

// `app_name` names the client to the sound server.
std::unique_ptr<AudioCapture> make_linux_audio_capture(std::string app_name);

}
