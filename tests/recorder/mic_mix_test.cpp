#include "recorder/mic_layout.h"

#include "../platform/fakes.h"
#include "needs.h"
#include "recorder/recorder_support.h"

#include <fstream>

namespace orvane::recorder {
namespace {

    namespace fs = std::filesystem;
    using testing::ScratchFolder;

    double seconds_of(const std::vector<std::int16_t>& samples) { return double(samples.size()) / 2 / 48000; }

    TEST(MicMix, TheMixedTrackHoldsBothSoundsToTheLongerEndAndTheOriginalsFollow)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        ScratchFolder scratch;
        fs::path recording = scratch.path() / "clip.mp4";
        fs::path mic = scratch.path() / "clip.micaudio";
        fs::path output = scratch.path() / "clip.merging";
        testing::write_mp4(recording, 10); // 1 s of 440 Hz
        testing::write_mic(mic, 2); // 2 s of 1000 Hz
        auto layout = mix_mic_audio(recording, mic, output);
        ASSERT_TRUE(layout) << layout.error();
        EXPECT_EQ(*layout, "mix+sys+mic");
        auto mixed = testing::decoded_audio(output, 0);
        auto system = testing::decoded_audio(output, 1);
        auto own_mic = testing::decoded_audio(output, 2);
        // The mix runs to the microphone's end; the recording's share is
        // silence after its own end.
        EXPECT_NEAR(seconds_of(mixed), 2.0, 0.1);
        EXPECT_NEAR(testing::tone_level(mixed, 440, 0.2, 0.8), 0.3, 0.05);
        EXPECT_NEAR(testing::tone_level(mixed, 1000, 0.2, 0.8), 0.3, 0.05);
        EXPECT_LT(testing::tone_level(mixed, 440, 1.2, 1.8), 0.01);
        EXPECT_NEAR(testing::tone_level(mixed, 1000, 1.2, 1.8), 0.3, 0.05);
        // The originals are copied as they were: each carries its tone alone.
        EXPECT_NEAR(testing::tone_level(system, 440, 0.2, 0.8), 0.3, 0.05);
        EXPECT_LT(testing::tone_level(system, 1000, 0.2, 0.8), 0.01);
        EXPECT_NEAR(testing::tone_level(own_mic, 1000, 0.2, 0.8), 0.3, 0.05);
        EXPECT_LT(testing::tone_level(own_mic, 440, 0.2, 0.8), 0.01);
        // The inputs are untouched.
        EXPECT_TRUE(fs::exists(recording));
        EXPECT_TRUE(fs::exists(mic));
    }

    TEST(MicMix, InputsThatCannotBeLaidOutFailWithTheirReason)
    {
        ScratchFolder scratch;
        fs::path video_only = scratch.path() / "silent.mp4";
        fs::path recording = scratch.path() / "clip.mp4";
        fs::path mic = scratch.path() / "clip.micaudio";
        fs::path garbage = scratch.path() / "garbage.micaudio";
        testing::write_mp4(video_only, 10, false);
        testing::write_mp4(recording, 10);
        testing::write_mic(mic, 1);
        std::ofstream(garbage) << "not sound";
        struct Case {
            const char* name;
            fs::path recording, mic;
            std::string answer; // a layout, or the start of the error
        };
        const Case cases[] = {
            // Nothing to mix with: the microphone becomes a track of its own.
            { "a recording without sound", video_only, mic, "sys+mic" },
            { "a microphone file without sound", recording, video_only, "マイク側に音声がありません" },
            { "a microphone file that is no media", recording, garbage, "garbage.micaudio: " },
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            fs::path output = scratch.path() / "out.merging";
            auto layout = mix_mic_audio(c.recording, c.mic, output);
            std::string answer = layout ? *layout : layout.error();
            EXPECT_TRUE(answer.starts_with(c.answer)) << answer;
            EXPECT_EQ(fs::exists(output), layout.has_value());
            std::error_code ignored;
            fs::remove(output, ignored);
        }
    }

}
}
