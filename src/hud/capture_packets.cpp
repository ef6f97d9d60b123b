#include "hud/capture_packets.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace orvane::hud {

namespace {

    constexpr float half_power = 0.70710677f;
    constexpr unsigned max_channels = 8;

    // Weights by speaker position (the mask's bit number).
    constexpr std::array<std::pair<float, float>, 18> position_weights { {
        { 1, 0 }, { 0, 1 }, { half_power, half_power }, { 0, 0 }, { half_power, 0 }, { 0, half_power },
        { half_power, 0 }, { 0, half_power }, { half_power, half_power }, { half_power, 0 }, { 0, half_power },
        { half_power, half_power }, { half_power, 0 }, { half_power, half_power }, { 0, half_power },
        { half_power, 0 }, { half_power, half_power }, { 0, half_power },
    } };

    float soft_limit(float y)
    {
        const float a = std::fabs(y);
        if (a <= 0.85f)
            return y;
        return std::copysign(0.85f + 0.15f * std::tanh((a - 0.85f) / 0.15f), y);
    }

    std::int16_t to_sample(float v, float factor)
    {
        float s = factor != 1.0f ? std::clamp(soft_limit(v * factor), -1.0f, 1.0f) * 32767.0f
                                 : std::clamp(v, -1.0f, 1.0f) * 32767.0f;
        return std::int16_t(std::clamp(s, -32768.0f, 32767.0f));
    }

}

std::uint64_t pack_live_gains(const LiveGains& gains)
{
    return std::uint64_t(gains.system_percent) | (std::uint64_t(gains.mic_percent) << 16)
        | (gains.auto_level ? std::uint64_t(1) << 32 : 0) | (std::uint64_t(1) << 33);
}

std::optional<LiveGains> unpack_live_gains(std::uint64_t word)
{
    if (!(word & (std::uint64_t(1) << 33)))
        return std::nullopt;
    return LiveGains { std::uint16_t(word & 0xFFFF), std::uint16_t((word >> 16) & 0xFFFF), bool(word & (std::uint64_t(1) << 32)) };
}

std::uint32_t default_channel_mask(unsigned channels)
{
    switch (channels) {
    case 3: return 7;
    case 4: return 51;
    case 5: return 55;
    case 6: return 63;
    case 7: return 319;
    case 8: return 1599;
    default: return 0;
    }
}

std::vector<std::pair<float, float>> downmix_weights(unsigned channels, std::uint32_t mask)
{
    std::vector<std::pair<float, float>> out;
    if (channels < 3)
        return out;
    if (mask == 0 || unsigned(std::popcount(mask)) != channels)
        mask = default_channel_mask(channels);
    for (unsigned bit = 0; bit < 32 && out.size() < channels; ++bit)
        if (mask & (std::uint32_t(1) << bit))
            out.push_back(bit < position_weights.size() ? position_weights[bit] : std::pair { half_power, half_power });
    out.resize(channels, { half_power, half_power });
    return out;
}

std::size_t resample_pcm_i16(
    StreamResampler& state, std::span<const std::int16_t> input, unsigned channels, std::vector<std::int16_t>& output)
{
    const std::size_t c = std::max(channels, 1u);
    if (input.size() < c)
        return 0;
    if (state.previous.size() != c) {
        state.previous.assign(input.begin(), input.begin() + std::ptrdiff_t(c));
        state.position = 0;
        input = input.subspan(c);
    }
    const std::uint64_t n = input.size() / c;
    const std::uint64_t s = std::max<std::uint32_t>(state.source_rate, 1);
    const std::uint64_t t = std::max<std::uint32_t>(state.target_rate, 1);
    std::size_t emitted = 0;
    std::uint64_t p = state.position;
    while (p < n * t) {
        const std::uint64_t i = p / t;
        const std::int64_t f = std::int64_t(p % t);
        for (std::size_t k = 0; k < c; ++k) {
            const std::int64_t a = i == 0 ? state.previous[k] : input[(i - 1) * c + k];
            const std::int64_t b = input[i * c + k];
            output.push_back(std::int16_t(a + (b - a) * f / std::int64_t(t)));
        }
        ++emitted;
        p += s;
    }
    if (n > 0) {
        state.position = p - n * t;
        state.previous.assign(input.end() - std::ptrdiff_t(c), input.end());
    } else {
        state.position = p;
    }
    return emitted;
}

PacketStream PacketStream::make(unsigned device_channels, std::uint32_t device_rate, std::uint32_t output_rate,
    std::uint32_t channel_mask, float gain, bool auto_level, bool loopback)
{
    PacketStream stream;
    stream.device_channels = device_channels;
    stream.output_rate = output_rate;
    stream.gain = gain;
    stream.auto_level = auto_level;
    stream.loopback = loopback;
    if (device_rate != output_rate)
        stream.resampler = StreamResampler { {}, 0, std::max<std::uint32_t>(device_rate, 1), output_rate };
    const double r = std::max<std::uint32_t>(device_rate, 1);
    stream.norm_coeff = float(1.0 - std::exp(-1.0 / std::max(0.2 * r, 1.0)));
    stream.downmix = downmix_weights(device_channels, channel_mask);
    return stream;
}

void discard_packets(PacketStream& stream) { stream.norm_gain = 1.0f; }

std::optional<float> process_packet(PacketStream& stream, const Packet& packet, unsigned output_channels, bool muted,
    float compensation, std::optional<LiveGains> live)
{
    const unsigned device_channels = std::max(stream.device_channels, 1u);
    const std::size_t frames = packet.samples.size() / device_channels;
    if (frames == 0)
        return std::nullopt;
    const std::size_t out_channels = std::max(output_channels, 1u);
    const std::size_t first = stream.samples.size();
    float raw_peak = 0.0f;
    if (muted) {
        stream.samples.resize(first + frames * out_channels, 0);
    } else {
        float gain = stream.gain;
        bool auto_level = stream.auto_level;
        if (live) {
            gain = float(stream.loopback ? live->system_percent : live->mic_percent) / 100.0f;
            auto_level = live->auto_level;
        }
        const double r = std::max<std::uint32_t>(stream.resampler ? stream.resampler->source_rate : stream.output_rate, 1);
        const float c_slow = float(std::exp(-1.0 / (1.5 * r)));
        const float c_fast = float(std::exp(-1.0 / (0.3 * r)));
        const float c_back = float(std::exp(-1.0 / r));
        const float base = gain * compensation;
        const bool downmix = !stream.downmix.empty() && out_channels <= 2 && out_channels < stream.device_channels;
        const unsigned n_in = std::min(device_channels, max_channels);
        const unsigned weighted = std::min<unsigned>(unsigned(stream.downmix.size()), n_in);
        float tick = 0.0f;
        std::array<float, max_channels> frame {};
        for (std::size_t at = 0; at < frames; ++at) {
            const float* in = packet.samples.data() + at * device_channels;
            unsigned count = n_in;
            float raw = 0.0f;
            for (unsigned k = 0; k < n_in; ++k) {
                frame[k] = in[k];
                raw = std::max(raw, std::fabs(in[k]));
            }
            raw_peak = std::max(raw_peak, raw);
            if (downmix) {
                float left = 0.0f;
                float right = 0.0f;
                for (unsigned k = 0; k < weighted; ++k) {
                    left += frame[k] * stream.downmix[k].first;
                    right += frame[k] * stream.downmix[k].second;
                }
                const float loud = std::max(std::fabs(left), std::fabs(right));
                float g = stream.norm_gain + (1.0f - stream.norm_gain) * stream.norm_coeff;
                if (g * loud > 1.0f)
                    g = 1.0f / loud;
                stream.norm_gain = g;
                frame[0] = left * g;
                frame[1] = right * g;
                count = 2;
            }
            float m = 0.0f;
            for (unsigned k = 0; k < count; ++k)
                m = std::max(m, std::fabs(frame[k]));
            float factor = base;
            if (auto_level) {
                const float x = compensation * m;
                stream.agc_envelope_slow = x > stream.agc_envelope_slow ? x : stream.agc_envelope_slow * c_slow;
                stream.agc_envelope_fast = x > stream.agc_envelope_fast ? x : stream.agc_envelope_fast * c_fast;
                if (stream.agc_envelope_fast > 0.003f) {
                    const float target = std::clamp(0.7f / std::max(stream.agc_envelope_slow, 0.003f), 1.0f, 32.0f);
                    if (stream.agc_gain > target)
                        stream.agc_gain = target;
                    else
                        stream.agc_gain += (target - stream.agc_gain) * 0.00002f;
                } else {
                    stream.agc_gain = 1.0f + (stream.agc_gain - 1.0f) * c_back;
                }
                factor = stream.agc_gain * base;
            }
            const double level = double(m) * factor;
            stream.sum_squares += level * level;
            ++stream.sample_count;
            tick = std::max(tick, std::min(float(level), 1.0f));
            std::array<std::int16_t, max_channels> converted {};
            for (unsigned k = 0; k < count; ++k)
                converted[k] = to_sample(frame[k], factor);
            for (std::size_t k = 0; k < out_channels; ++k) {
                std::int16_t s;
                if (count == out_channels)
                    s = converted[k];
                else if (count == 1)
                    s = converted[0];
                else if (out_channels == 1)
                    s = std::int16_t((int(converted[0]) + int(converted[1])) / 2);
                else
                    s = converted[std::min<std::size_t>(count - 1, k)];
                stream.samples.push_back(s);
            }
        }
        stream.tick_peak = std::max(stream.tick_peak, tick);
        stream.peak = std::max(stream.peak, stream.tick_peak);
    }
    std::uint64_t produced = frames;
    if (stream.resampler) {
        std::vector<std::int16_t> fresh(stream.samples.begin() + std::ptrdiff_t(first), stream.samples.end());
        stream.samples.resize(first);
        produced = resample_pcm_i16(*stream.resampler, fresh, unsigned(out_channels), stream.samples);
    }
    stream.frames_arrived += produced;
    stream.frames_produced += produced;
    if (packet.silent)
        stream.frames_silent += produced;
    if (muted)
        return std::nullopt;
    return raw_peak;
}

}
