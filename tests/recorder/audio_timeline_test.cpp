#include "platform/linux/capture_clock.h"
#include "recorder/audio_timeline.h"
#include "recorder/recorder_support.h"
#include "recorder/recording_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <string>

namespace orvane::recorder {
namespace {

    constexpr std::int64_t rate = 48000;
    constexpr std::int64_t chunk_frames = 480; // 10 ms

    // 10 ms of a 440 Hz tone at 0.3 in stereo, going on from frame `from`
    // (never exactly 0, so that only silence is).
    std::vector<float> tone_chunk(std::int64_t from)
    {
        std::vector<float> samples;
        for (std::int64_t i = 0; i < chunk_frames; ++i) {
            auto value = float(0.3 * std::sin(2 * M_PI * 440 * double(from + i) / double(rate) + 0.25));
            samples.push_back(value);
            samples.push_back(value);
        }
        return samples;
    }

    struct Heard {
        std::vector<float> samples;
        std::int64_t frames() const { return std::int64_t(samples.size() / 2); }
        // The longest run of frames of exact silence.
        std::int64_t longest_silence() const
        {
            std::int64_t longest = 0, run = 0;
            for (std::size_t i = 0; i + 1 < samples.size(); i += 2) {
                run = samples[i] == 0.0f && samples[i + 1] == 0.0f ? run + 1 : 0;
                longest = std::max(longest, run);
            }
            return longest;
        }
        // The largest step between two frames next to each other: a click
        // where sound was cut or joined shows as a step the tone never makes.
        float largest_step() const
        {
            float largest = 0;
            for (std::size_t i = 2; i < samples.size(); i += 2)
                largest = std::max(largest, std::abs(samples[i] - samples[i - 2]));
            return largest;
        }
        std::vector<std::int16_t> pcm() const
        {
            std::vector<std::int16_t> out;
            for (float s : samples)
                out.push_back(std::int16_t(std::lround(std::clamp(s, -1.0f, 1.0f) * 32767)));
            return out;
        }
    };

    // The tone in 10 ms chunks, chunk k stamped `stamp(k)` frames into the
    // timeline, then the flush.
    Heard place_tone(int chunks, const std::function<std::int64_t(int)>& stamp)
    {
        AudioTimeline timeline(rate, 2);
        Heard heard;
        for (int k = 0; k < chunks; ++k)
            timeline.place(stamp(k), tone_chunk(k * chunk_frames), heard.samples);
        timeline.flush(heard.samples);
        EXPECT_EQ(timeline.frames_out(), heard.frames());
        return heard;
    }

    // The tone's own largest step between frames, with room for the 1 %
    // a correction squeezes it by.
    const float tone_step = float(0.3 * 2 * M_PI * 440 / rate * 1.02);

    TEST(AudioTimeline, DriftIsSpreadWithoutSilenceOrClicksWhileHolesAndOverlapsArePlacedAtOnce)
    {
        struct Case {
            std::string what;
            std::function<std::int64_t(int)> stamp;
            // Where the last stamp puts the sound's end, which the file
            // reaches to the frame once a correction is done; none when the
            // drift never ends.
            std::optional<std::int64_t> frames;
            std::int64_t longest_silence; // frames, at most
            bool clicks; // where sound starts after silence or is cut
        };
        const std::int64_t all = 600 * chunk_frames;
        const Case cases[] = {
            { "steady stamps", [](int k) { return k * chunk_frames; }, all, 0, false },
            { "a late first chunk", [](int k) { return 240 + k * chunk_frames; }, 240 + all, 240, true },
            // Sound stamped before the timeline's start never reaches it.
            { "an early first chunk", [](int k) { return k * chunk_frames - 100; }, all - 100, 0, false },
            // The stamps move 30 ms later within the first second, 0.5 ms a
            // chunk, as a settling clock's do: stretched, never silence.
            { "stamps settling later", [](int k) { return k * chunk_frames + std::min(k, 60) * 24; }, all + 60 * 24, 0, false },
            { "stamps settling earlier", [](int k) { return k * chunk_frames - std::min(k, 60) * 24; }, all - 60 * 24, 0, false },
            // A device lost for 50 ms: the sound after it comes 50 ms on.
            { "a hole", [](int k) { return k * chunk_frames + (k >= 100 ? 2400 : 0); }, all + 2400, 2400, true },
            // 20 ms stamped twice: the second time is cut.
            { "an overlap", [](int k) { return k * chunk_frames - (k >= 100 ? 960 : 0); }, all - 960, 0, true },
            // Drift too fast to spread is placed at once when it passes the
            // limit, a hole of about the limit each time.
            { "a runaway drift", [](int k) { return k * chunk_frames + k * 120; }, std::nullopt, 3200, true },
        };
        for (const auto& c : cases) {
            auto heard = place_tone(600, c.stamp);
            if (c.frames)
                EXPECT_EQ(heard.frames(), *c.frames) << c.what;
            EXPECT_LE(heard.longest_silence(), c.longest_silence) << c.what;
            if (c.longest_silence > 0)
                EXPECT_GT(heard.longest_silence(), c.longest_silence * 3 / 4) << c.what;
            if (!c.clicks)
                EXPECT_LE(heard.largest_step(), tone_step) << c.what;
        }
    }

    TEST(AudioTimeline, SoundNotCorrectedPassesUnchangedAndAtOnce)
    {
        AudioTimeline timeline(rate, 2);
        for (int k = 0; k < 20; ++k) {
            std::vector<float> out;
            auto chunk = tone_chunk(k * chunk_frames);
            // A millisecond of jitter either way is left alone.
            timeline.place(k * chunk_frames + (k == 0 ? 0 : k % 2 ? 48 : -48), chunk, out);
            EXPECT_EQ(out, chunk) << "chunk " << k;
        }
    }

    // A recording's first seconds on a loaded machine: the server's first
    // figure is about 40 ms early against all later ones, and callbacks run
    // up to 15 ms late. The sound clock settles on the later figures, moving
    // its stamps that far within about a second; the file's sound follows
    // without a hole and ends in step with the frames.
    TEST(AudioTimeline, ASettlingSoundClockOnALoadedMachineLeavesNoHoleInARecordingsTone)
    {
        struct Encoder final : platform::Mp4Encoder {
            std::vector<float>* heard;
            std::expected<void, std::string> write_video(std::span<const std::uint8_t>, std::size_t, std::int64_t) override
            {
                return {};
            }
            std::expected<void, std::string> write_audio(std::span<const float> samples) override
            {
                heard->insert(heard->end(), samples.begin(), samples.end());
                return {};
            }
            std::uint64_t audio_frames() const override { return heard->size() / 2; }
            std::expected<void, std::string> finish() override { return {}; }
        };
        Heard heard;
        WriterConfig config;
        config.output_path = "unused.mp4";
        config.extension = "mp4";
        config.width = 16;
        config.height = 16;
        config.audio = std::make_shared<AudioQueue>();
        config.open_part = [&](const fs::path&, const platform::Mp4Settings&) -> std::expected<std::unique_ptr<platform::Mp4Encoder>, std::string> {
            auto encoder = std::make_unique<Encoder>();
            encoder->heard = &heard.samples;
            return encoder;
        };
        auto writer = RecordingWriter::open(config);
        ASSERT_TRUE(writer) << writer.error();

        platform::CaptureClock clock(rate);
        const std::int64_t stream_start_us = 1'000'000'000;
        const std::int64_t recording_start_us = stream_start_us + 30'000; // the first frame's instant
        const std::vector<std::uint8_t> frame(16 * 16 * 4, 0);
        std::int64_t next_frame_us = 0;
        std::int64_t last_stamp_us = 0;
        for (int k = 0; k < 800; ++k) {
            const std::int64_t truth = stream_start_us + k * 10'000;
            const std::int64_t late = k == 0 ? -45'000 : (k * 7919) % 15'000 * (k % 3 != 0);
            const std::int64_t stamp = clock.stamp(chunk_frames, truth + late, truth + 10'000 + late);
            last_stamp_us = stamp - recording_start_us;
            config.audio->push({ last_stamp_us, tone_chunk(k * chunk_frames) });
            // Frames every 33 ms of recording time, as the chunks come.
            for (; next_frame_us <= truth + 10'000 - recording_start_us; next_frame_us += 33'333)
                ASSERT_TRUE((*writer)->write(frame, next_frame_us * 10));
        }
        ASSERT_TRUE((*writer)->finish());

        const double seconds = double(heard.frames()) / rate;
        ASSERT_GT(seconds, 4.5);
        // No 10 ms piece of the sound is quieter than the tone by more
        // than a hole of a few milliseconds would make it.
        const auto pcm = heard.pcm();
        double weakest = 1;
        for (double at = 0.01; at + 0.02 < seconds; at += 0.005)
            weakest = std::min(weakest, testing::tone_level(pcm, 440, at, at + 0.01));
        EXPECT_GT(weakest, 0.24);
        EXPECT_EQ(heard.longest_silence(), 0);
        // The sound ends where the last stamp says on the file's sound
        // timeline, to within 2 ms.
        const double stamped_end = double(last_stamp_us + 10'000 - sound_origin_us(0, config.frame_rate)) / 1e6;
        EXPECT_NEAR(seconds, stamped_end, 0.002);
    }

}
}
