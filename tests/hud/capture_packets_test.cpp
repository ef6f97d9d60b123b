#include "hud/capture_packets.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace orvane::hud {
namespace {

    constexpr float half_power = 0.70710677f;

    PacketStream stream_of(unsigned channels, float gain = 1.0f, bool auto_level = false)
    {
        return PacketStream::make(channels, 48000, 48000, 0, gain, auto_level, true);
    }

    std::vector<std::int16_t> run(PacketStream& stream, const std::vector<float>& input, unsigned out_channels,
        bool muted = false, float compensation = 1.0f)
    {
        stream.samples.clear();
        process_packet(stream, { input, false }, out_channels, muted, compensation, std::nullopt);
        return stream.samples;
    }

    TEST(CapturePackets, SamplesGoThroughTheGainTheLimiterAndTheChannelMapping)
    {
        struct Case {
            std::string what;
            unsigned device_channels;
            std::vector<float> input;
            unsigned out_channels;
            float gain;
            std::vector<std::int16_t> expected;
        };
        const Case cases[] = {
            { "unity gain keeps the samples", 2, { 0.5f, -0.25f, 0.0f, 1.0f }, 2, 1.0f, { 16383, -8191, 0, 32767 } },
            { "unity gain clamps what is beyond full scale", 1, { 1.2f, -1.5f }, 1, 1.0f, { 32767, -32767 } },
            // 0.85 + 0.15 tanh((1.212 - 0.85) / 0.15) = 0.99762
            { "any other gain goes through the soft limiter", 1, { 1.2f, 0.5f }, 1, 1.01f, { 32688, 16547 } },
            { "a mono device fills both channels", 1, { 0.25f }, 2, 1.0f, { 8191, 8191 } },
            { "stereo into one channel halves the sum toward zero", 2, { -32767.0f / 32767, -32766.0f / 32767 }, 1, 1.0f,
                { -32766 } },
            { "a six-channel device read at six passes the channels", 6, { 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f }, 6, 1.0f,
                { 3276, 6553, 9830, 13106, 16383, 19660 } },
            // front left + centre and back left at 0.707; front right + centre and back right
            { "a six-channel device read at two is mixed down", 6, { 0.2f, 0.1f, 0.2f, 0.9f, 0.2f, 0.0f }, 2, 1.0f,
                { std::int16_t((0.2f + 0.2f * half_power + 0.2f * half_power) * 32767),
                    std::int16_t((0.1f + 0.2f * half_power) * 32767) } },
        };
        for (const auto& c : cases) {
            auto stream = stream_of(c.device_channels, c.gain);
            EXPECT_EQ(run(stream, c.input, c.out_channels), c.expected) << c.what;
        }
    }

    TEST(CapturePackets, DownmixWeightsFollowTheSpeakerLayout)
    {
        using W = std::vector<std::pair<float, float>>;
        const std::pair<float, float> both { half_power, half_power };
        EXPECT_EQ(downmix_weights(6, 63),
            (W { { 1, 0 }, { 0, 1 }, both, { 0, 0 }, { half_power, 0 }, { 0, half_power } }));
        // No mask: 7.1 with the side channels.
        EXPECT_EQ(downmix_weights(8, 0),
            (W { { 1, 0 }, { 0, 1 }, both, { 0, 0 }, { half_power, 0 }, { 0, half_power }, { half_power, 0 },
                { 0, half_power } }));
        EXPECT_EQ(downmix_weights(10, 0), W(10, both));
        EXPECT_EQ(downmix_weights(3, 0b11), downmix_weights(3, 7)) << "a mask with too few bits is not used";
        EXPECT_TRUE(downmix_weights(2, 3).empty());
    }

    TEST(CapturePackets, MuteSendsSilenceOfTheSameLengthAndTheMetersAndCountersKeepTheirRules)
    {
        auto stream = stream_of(2);
        std::vector<float> loud(480 * 2, 0.5f);
        EXPECT_EQ(run(stream, loud, 2, true), std::vector<std::int16_t>(480 * 2, 0));
        EXPECT_EQ(stream.tick_peak, 0.0f);
        EXPECT_EQ(stream.sample_count, 0u);
        EXPECT_EQ(stream.frames_produced, 480u);

        stream.samples.clear();
        auto raw = process_packet(stream, { loud, true }, 2, false, 2.0f, std::nullopt);
        ASSERT_TRUE(raw);
        EXPECT_FLOAT_EQ(*raw, 0.5f) << "the raw peak is taken before any gain";
        EXPECT_FLOAT_EQ(stream.tick_peak, 1.0f) << "the meter value is capped";
        EXPECT_NEAR(stream.sum_squares, 480.0, 1e-3) << "the statistics are not capped";
        EXPECT_EQ(stream.samples.size(), 480u * 2) << "a packet flagged silent still gives its samples";
        EXPECT_EQ(stream.frames_silent, 480u);
        EXPECT_EQ(stream.frames_arrived, 960u);
    }

    TEST(CapturePackets, LiveGainsOverrideTheStreamsOwnByItsKind)
    {
        EXPECT_FALSE(unpack_live_gains(0));
        auto word = pack_live_gains({ 50, 200, true });
        auto back = unpack_live_gains(word);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->system_percent, 50);
        EXPECT_EQ(back->mic_percent, 200);
        EXPECT_TRUE(back->auto_level);

        std::vector<float> input { 0.25f };
        for (bool loopback : { true, false }) {
            auto stream = PacketStream::make(1, 48000, 48000, 0, 1.0f, false, loopback);
            process_packet(stream, { input, false }, 1, false, 1.0f, LiveGains { 50, 200, false });
            EXPECT_EQ(stream.samples, std::vector<std::int16_t> { std::int16_t(loopback ? 4095 : 16383) });
        }
    }

    TEST(CapturePackets, TheAutomaticLevelRisesSlowlyFallsAtOnceAndRelaxesInSilence)
    {
        auto stream = stream_of(1, 1.0f, true);
        auto feed = [&](float level, int frames) {
            std::vector<float> input(std::size_t(frames), level);
            for (std::size_t i = 0; i < input.size(); i += 2)
                input[i] = -level;
            stream.samples.clear();
            process_packet(stream, { input, false }, 1, false, 1.0f, std::nullopt);
        };
        feed(0.1f, 48000); // one second: about 1 - e^-0.96 of the way to 7
        EXPECT_NEAR(stream.agc_gain, 1.0f + 6.0f * (1.0f - std::exp(-0.96f)), 0.1f);
        feed(0.1f, 48000 * 9);
        EXPECT_NEAR(stream.agc_gain, 7.0f, 0.05f);
        feed(0.5f, 1);
        EXPECT_NEAR(stream.agc_gain, 1.4f, 0.001f) << "a peak lowers the gain at once";
        feed(0.0f, 48000 * 9); // the fast envelope falls, then the gain relaxes to 1
        EXPECT_NEAR(stream.agc_gain, 1.0f, 0.01f);
    }

    TEST(CapturePackets, TheResamplerKeepsItsPositionAcrossPacketsOfAnySize)
    {
        StreamResampler state { {}, 0, 44100, 48000 };
        std::vector<std::int16_t> out;
        std::vector<std::int16_t> ramp(1 + 441 * 4);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = std::int16_t(i * 10);
        EXPECT_EQ(resample_pcm_i16(state, std::span(ramp).first(1), 1, out), 0u) << "the first frame only primes";
        std::size_t produced = 0;
        std::size_t at = 1;
        for (std::size_t size : { 7u, 300u, 134u, 1u, 441u, 881u }) {
            produced += resample_pcm_i16(state, std::span(ramp).subspan(at, size), 1, out);
            at += size;
        }
        ASSERT_EQ(at, ramp.size());
        EXPECT_EQ(produced, 480u * 4);
        // Interpolated between neighbours, lagging the input by one frame.
        EXPECT_EQ(out[0], 0);
        EXPECT_EQ(out[1], std::int16_t(10 * 44100 / 48000));
        for (std::size_t i = 1; i < out.size(); ++i)
            EXPECT_GE(out[i], out[i - 1]);

        // A stream at 44.1 kHz reaches its caller at 48 kHz.
        auto stream = PacketStream::make(2, 44100, 48000, 0, 1.0f, false, false);
        std::vector<float> packet(441 * 2 * 10 + 2, 0.1f);
        process_packet(stream, { packet, false }, 2, false, 1.0f, std::nullopt);
        EXPECT_EQ(stream.frames_produced, 4800u);
        EXPECT_EQ(stream.samples.size(), 4800u * 2);
    }

}
}
