#include "capture/x_server.h"

#include "../platform/fakes.h"
#include "hud/face.h"
#include "recorder/mic_layout.h"
#include "hud/recording_audio.h"
#include "hud/sound_server.h"
#include "needs.h"
#include "platform/audio_capture.h"
#include "recorder/recorder.h"
#include "recorder/recorder_support.h"

#include <cmath>
#include <set>
#include <thread>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    using testing::ScratchFolder;
    using testing::XServer;

    // 440 Hz at 0.3 for `lead_s`, then `hole_s` of silence, then the tone
    // going on where it stopped for `tail_s`: what a recording holds where
    // its sound was missing for a moment.
    std::vector<std::int16_t> tone_with_hole(double lead_s, double hole_s, double tail_s)
    {
        std::vector<std::int16_t> samples;
        std::size_t played = 0;
        auto add = [&](double seconds, bool sound) {
            for (std::size_t i = 0; i < std::size_t(seconds * 48000); ++i) {
                auto value = std::int16_t(sound ? 0.3 * 32767 * std::sin(2 * M_PI * 440 * double(played++) / 48000.0) : 0);
                samples.push_back(value);
                samples.push_back(value);
            }
        };
        add(lead_s, true);
        add(hole_s, false);
        add(tail_s, true);
        return samples;
    }

    TEST(ToneLevels, AShortHoleDoesNotHideTheToneButOneInLessThanHalfTheWindowIsNotThereThroughout)
    {
        auto holed = tone_with_hole(0.48, 0.04, 0.48);
        EXPECT_LT(testing::tone_level(holed, 440, 0, 1), 0.1) << "one long sum: the two halves cancel";
        EXPECT_GT(testing::tone_level_throughout(holed, 440, 0, 1), 0.25);
        auto half = tone_with_hole(0.4, 0.6, 0.0);
        EXPECT_LT(testing::tone_level_throughout(half, 440, 0, 1), 0.1) << "a tone in less than half of the window is not there throughout";
        EXPECT_GT(testing::tone_level_anywhere(half, 440, 0, 1), 0.25);
        EXPECT_LT(testing::tone_level_anywhere(half, 1000, 0, 1), 0.02);
    }

    // A 640 x 480 screen recorded with the sound server's sound: the system
    // output's, and with `mic` the microphone's kept apart.
    struct SoundRig {
        explicit SoundRig(bool mic)
            : mic(mic)
        {
        }
        void check_tools()
        {
            for (const char* tool : { "pulseaudio", "pacat", "pactl", "ffprobe", "ffmpeg" })
                ASSERT_TRUE(testing::tool_available(tool)) << tool;
            ASSERT_TRUE(sound.up()) << "the test's PulseAudio daemon did not start";
            ASSERT_TRUE(server.ok()) << server.error();
            server.open_window(0, 0, 640, 480, 0x336699, false);
        }
        std::unique_ptr<AudioFeed> feed()
        {
            hud::FeedOptions options;
            options.system = true;
            options.mic = mic;
            options.layout = hud::MicLayout::separate;
            return std::make_unique<hud::RecordingAudioFeed>(*capture, state, options);
        }

        bool mic;
        testing::SoundServer sound;
        std::unique_ptr<platform::AudioCapture> capture = platform::make_linux_audio_capture("orvane-test");
        hud::AudioState state;
        XServer server { 640, 480, { { "A", 0, 0, 640, 480 } }, false };
        ScratchFolder scratch;
        std::unique_ptr<platform::ScreenGrab> screen = platform::make_linux_screen_grab(server.name());
        Recorder recorder { RecorderServices {
            .screen = screen.get(),
            .save_folder = [this]() -> std::expected<fs::path, std::string> { return scratch.path(); },
            .settings = [] { return RecordingSettings { .english = true }; },
            .make_audio_feed = [this](bool) { return feed(); },
            .time_text = [] { return std::string("20250131_235959"); },
            .mic = mic ? recorder::recording_mic_work() : MicWork {},
        } };
    };

    // A recording with both the system sound and the microphone through the
    // sound server: the microphone is kept apart while recording and, once
    // saved, the file holds the video, the mix, the system sound as it was
    // and the microphone, in that order, and nothing is left beside it.
    TEST(RecordingMicX11, SystemSoundAndMicrophoneEndAsMixSystemAndMicTracks)
    {
        SoundRig rig(true);
        ASSERT_NO_FATAL_FAILURE(rig.check_tools());
        // The system plays 440 Hz all along; the microphone hears 1000 Hz.
        rig.sound.play(testing::tone(440, 8, 0.3f), 200);
        ASSERT_TRUE(rig.sound.monitor_hears(5s));
        auto started = rig.recorder.start({});
        ASSERT_TRUE(started) << started.error();
        EXPECT_TRUE(fs::exists(rig.scratch.path() / "OV_Video_20250131_235959.micaudio"));
        rig.sound.speak(testing::tone(1000, 3, 0.3f));
        auto stopped = rig.recorder.stop();
        ASSERT_TRUE(stopped) << stopped.error();

        auto probed = testing::probe(*stopped);
        std::vector<std::string> kinds;
        for (const auto& stream : probed["streams"])
            kinds.push_back(stream["codec_type"].get<std::string>());
        ASSERT_EQ(kinds, (std::vector<std::string> { "video", "audio", "audio", "audio" })) << probed.dump();
        auto mixed = testing::decoded_audio(*stopped, 0);
        auto system = testing::decoded_audio(*stopped, 1);
        auto mic = testing::decoded_audio(*stopped, 2);
        // The microphone speaks for the recording's last three seconds (the
        // stop follows it at once), however late a loaded machine began it:
        // its second is counted back from a track's end.
        auto spoken = [](const std::vector<std::int16_t>& track) {
            double seconds = double(track.size() / 2) / 48000.0;
            return std::pair(seconds - 2.5, seconds - 1.5);
        };
        ASSERT_GT(spoken(mixed).first, 0.5) << "the recording is shorter than what the microphone said";
        ASSERT_GT(spoken(mic).first, 0.0) << "the microphone's track is shorter than what it said";
        auto [from, to] = spoken(mixed);
        auto [mic_from, mic_to] = spoken(mic);
        // Judged in pieces: a hole in the sound (a device that went away for
        // a moment) makes the tone's phase jump, which cancels one long sum.
        EXPECT_GT(testing::tone_level_throughout(mixed, 440, from, to), 0.1);
        EXPECT_GT(testing::tone_level_throughout(mixed, 1000, from, to), 0.1);
        EXPECT_GT(testing::tone_level_throughout(system, 440, from, to), 0.1);
        EXPECT_LT(testing::tone_level_anywhere(system, 1000, from, to), 0.02);
        EXPECT_GT(testing::tone_level_throughout(mic, 1000, mic_from, mic_to), 0.1);
        EXPECT_LT(testing::tone_level_anywhere(mic, 440, mic_from, mic_to), 0.02);
        std::set<std::string> left;
        for (const auto& entry : fs::directory_iterator(rig.scratch.path()))
            left.insert(entry.path().filename().string());
        EXPECT_EQ(left, std::set<std::string> { "OV_Video_20250131_235959.mp4" });
    }

    // A recording of sound that was already playing: clicks every 250 ms
    // from a player with a long buffer. Each click lies in the file where
    // the sound's own count puts it against the last one, from the first
    // second on: a start stamped off and pulled back by stretching shows
    // as early clicks out of step with the later ones.
    TEST(RecordingMicX11, SoundAlreadyPlayingKeepsItsSpacingFromTheRecordingsFirstSecondToItsEnd)
    {
        SoundRig rig(false);
        ASSERT_NO_FATAL_FAILURE(rig.check_tools());
        constexpr std::size_t period = 12'000; // 250 ms
        std::vector<float> track(std::size_t(20) * 48000 * 2, 0.0f);
        for (std::size_t at = 0; at + period <= track.size() / 2; at += period)
            for (std::size_t i = 0; i < 96 * 2; ++i)
                track[at * 2 + i] = 0.9f;
        // No check stream before the start: one would leave the output's
        // latency low, as the player's long buffer does not.
        rig.sound.play(track, 2000);
        std::this_thread::sleep_for(1500ms);
        auto started = rig.recorder.start({});
        ASSERT_TRUE(started) << started.error();
        std::this_thread::sleep_for(11s);
        auto stopped = rig.recorder.stop();
        ASSERT_TRUE(stopped) << stopped.error();

        auto samples = testing::decoded_audio(*stopped, 0, true);
        std::vector<std::int64_t> onsets;
        for (std::size_t frame = 0, quiet_until = 0; frame * 2 < samples.size(); ++frame)
            if (samples[frame * 2] > 16000 && frame >= quiet_until) {
                onsets.push_back(std::int64_t(frame));
                quiet_until = frame + period / 2;
            }
        ASSERT_GE(onsets.size(), 36u) << "clicks were lost";
        ASSERT_LT(onsets.front(), 48000) << "no click in the first second";
        const std::int64_t last = onsets.back();
        for (std::size_t k = 0; k < onsets.size(); ++k) {
            const auto off = onsets[k] - (last - std::int64_t(onsets.size() - 1 - k) * std::int64_t(period));
            EXPECT_LE(std::llabs(off), 48 * 15) << "the click " << double(onsets[k]) / 48 << " ms in is "
                                                << double(off) / 48 << " ms out of step";
        }
    }

}
}
