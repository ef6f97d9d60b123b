// The shutter sound played for real: a PulseAudio daemon of the test's own
// with one null sink, whose monitor a recorder reads while the sound plays.

#include "capture/pulse_support.h"
#include "capture/feedback/shutter_sound.h"

#include "needs.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>
#include <unistd.h>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    TEST(ShutterSoundPulse, TheChosenSoundReachesTheDefaultOutput)
    {
        ASSERT_TRUE(testing::tool_available("pulseaudio"));
        ASSERT_TRUE(testing::tool_available("parec"));
        testing::PulseDaemon daemon;
        ASSERT_TRUE(daemon.up()) << "the test's PulseAudio daemon did not start";
        testing::MonitorRecorder recorder(daemon);
        ASSERT_TRUE(recorder.started());

        auto output = platform::make_linux_sound_output("orvane-test");
        std::vector<std::string> lines;
        // The delivery's path: the sound chosen in the settings, played on a
        // thread of its own that the capture does not wait for.
        std::thread played;
        ShutterSound sound({ output.get(), [&](std::function<void()> work) { played = std::thread(std::move(work)); },
            [&](std::string_view line) { lines.emplace_back(line); } });
        sound.load("beep");
        sound.play();
        ASSERT_TRUE(played.joinable());
        played.join();
        std::this_thread::sleep_for(300ms);
        auto samples = recorder.stop();

        EXPECT_TRUE(lines.empty()) << lines.front();
        ASSERT_GT(samples.size(), 44100u / 4) << "the recorder captured almost nothing";
        auto level = testing::loudness(samples);
        // The beep peaks near half scale for about 85 ms.
        EXPECT_GT(level.peak, 8000);
        EXPECT_GT(level.loud, 500u);
    }

    TEST(ShutterSoundPulse, WithoutASoundServerOnlyTheErrorLineIsWritten)
    {
        ASSERT_TRUE(testing::tool_available("pulseaudio"));
        auto absent = std::filesystem::temp_directory_path() / ("orvane-nopulse-" + std::to_string(::getpid()));
        ::setenv("PULSE_SERVER", ("unix:" + (absent / "native").string()).c_str(), 1);
        auto output = platform::make_linux_sound_output("orvane-test");
        std::vector<std::string> lines;
        ShutterSound sound({ output.get(), {}, [&](std::string_view line) { lines.emplace_back(line); } });
        sound.play();
        sound.preview("pop");
        ::unsetenv("PULSE_SERVER");
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].rfind("[feedback] sound error: audio stream open error: ", 0), 0u) << lines[0];
        EXPECT_EQ(lines[1].rfind("[feedback] preview error: audio stream open error: ", 0), 0u) << lines[1];
    }

}
}
