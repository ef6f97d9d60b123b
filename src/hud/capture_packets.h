#pragma once

// The work on each packet a capture stream delivers: the user's gain, the
// output-volume compensation, the automatic level, the downmix of a
// many-channel device with its normaliser, a soft limiter, the channel
// mapping to the caller's count and a software resampler, into 16-bit PCM;
// with the peaks for the meters, the statistics for the stop summary and the
// frame counters.

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace orvane::hud {

// The gains a settings change hands to running streams, in one 64-bit word so
// a stream reads them with one atomic load: bits 0-15 the system gain in
// percent, 16-31 the mic gain in percent, bit 32 the automatic level, bit 33
// set when the word is valid.
struct LiveGains {
    std::uint16_t system_percent = 100;
    std::uint16_t mic_percent = 100;
    bool auto_level = false;
};
std::uint64_t pack_live_gains(const LiveGains& gains);
std::optional<LiveGains> unpack_live_gains(std::uint64_t word);

// The speaker layout assumed for `channels` when the device gives none that
// fits: 7, 51, 55, 63, 319, 1599 for 3..8 channels, 0 otherwise.
std::uint32_t default_channel_mask(unsigned channels);
// Left and right weights per device channel for a stereo downmix; empty below
// three channels. `mask` is used when it has one set bit per channel.
std::vector<std::pair<float, float>> downmix_weights(unsigned channels, std::uint32_t mask);

// Linear interpolation from one rate to another that carries its position
// across calls, so packet sizes do not change the output's length.
struct StreamResampler {
    std::vector<std::int16_t> previous; // the last input frame; its size is the channel count
    std::uint64_t position = 0;
    std::uint32_t source_rate = 1;
    std::uint32_t target_rate = 1;
};
// Appends the resampled frames of `input` (interleaved, `channels` each) to
// `output`; answers how many frames it appended.
std::size_t resample_pcm_i16(
    StreamResampler& state, std::span<const std::int16_t> input, unsigned channels, std::vector<std::int16_t>& output);

struct PacketStream {
    std::vector<std::int16_t> samples; // interleaved output, appended to
    std::optional<StreamResampler> resampler;
    std::vector<std::pair<float, float>> downmix; // empty: no downmix
    float norm_gain = 1.0f;
    float norm_coeff = 1.0f; // one pole, 200 ms at the device rate
    unsigned device_channels = 2;
    std::uint32_t output_rate = 48000;
    float gain = 1.0f;
    bool auto_level = false;
    bool loopback = false;
    float agc_envelope_slow = 0.0f;
    float agc_gain = 1.0f;
    float agc_envelope_fast = 0.0f;
    float tick_peak = 0.0f; // the caller zeroes it when it reads the meter
    float peak = 0.0f;
    double sum_squares = 0.0;
    std::uint64_t sample_count = 0;
    std::uint64_t frames_produced = 0;
    std::uint64_t frames_arrived = 0;
    std::uint64_t frames_silent = 0;

    // A stream of `device_channels` at `device_rate`, resampled to
    // `output_rate` when the two differ.
    static PacketStream make(unsigned device_channels, std::uint32_t device_rate, std::uint32_t output_rate,
        std::uint32_t channel_mask, float gain, bool auto_level, bool loopback);
};

struct Packet {
    std::span<const float> samples; // interleaved, device channels per frame
    bool silent = false; // the device flagged the packet as silence
};

// Processes one packet into `stream.samples` at `output_channels`. With
// `muted` the packet's length of zeros goes out and the peaks, statistics and
// automatic level stay as they are. `compensation` is the factor that brings
// back what the output volume took (1 without). Answers the packet's raw peak
// (before any gain), which the volume check compares with the output's meter;
// nothing when muted or empty.
std::optional<float> process_packet(PacketStream& stream, const Packet& packet, unsigned output_channels, bool muted,
    float compensation, std::optional<LiveGains> live);

// Drops a stream's waiting packets (before a recording begins or while it is
// paused): the normaliser starts over.
void discard_packets(PacketStream& stream);

}
