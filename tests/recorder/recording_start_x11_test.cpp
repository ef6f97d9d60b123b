// Region recordings in the real program, started as the overlay's confirm
// starts them: with the timer armed the recording counts down on the dial
// first and its file holds only what came after zero; with manual start it
// waits in standby until it is started, and only once.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/x_server.h"
#include "hud/sound_server.h"
#include "needs.h"
#include "platform/fakes.h"
#include "recorder/recorder_support.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <thread>
#include <unistd.h>

namespace orvane::recorder {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;
    using testing::poll;

    struct ProgramDesk {
        ProgramDesk() = default;
        ProgramDesk(int width, int height, const std::vector<testing::MonitorSpec>& monitors)
            : server(width, height, monitors, true)
        {
        }
        testing::XServer server { 1280, 720, { { "one", 0, 0, 1280, 720 } }, true };
        testing::ScratchFolder home;

        fs::path data() const { return home.path() / "data" / "com.quenlow.orvane"; }
        fs::path videos() const { return home.path() / "videos"; }
        std::string diagnostics() const
        {
            std::ifstream in(
                home.path() / "tmp" / ("orvane-" + std::to_string(::geteuid())) / "orvane-geom.log");
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        bool logged(const std::string& text) const { return diagnostics().find(text) != std::string::npos; }
        void settings(nlohmann::json extra)
        {
            fs::create_directories(data());
            fs::create_directories(videos());
            nlohmann::json record = { { "save_dir", videos().string() }, { "video_format", "mp4" },
                { "video_capture_audio", "none" }, { "language", "en" } };
            record.update(extra);
            std::ofstream(data() / "settings.json") << record.dump();
        }
    };

    const std::string region = R"({"x":200,"y":120,"width":640,"height":360})";

    TEST(RecordingStartX11, ATimedRegionCountsDownAndRecordsOnlyWhatCameAfterZero)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe" })
            ASSERT_TRUE(testing::tool_available(tool));
        ProgramDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.settings({ { "video_timer_secs", 2 }, { "video_manual_start", true } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program)) << program.errors();

        ASSERT_EQ(program.call("start_video_timer_capture_from_app", "{}"), "200 null") << desk.diagnostics();
        // The region is confirmed on the session's overlay, once the session runs.
        ASSERT_TRUE(poll([&] { return desk.logged("[trigger] app-ui mode=Video") && desk.logged("region-start ocr="); }, 20s))
            << desk.diagnostics();
        auto asked = std::chrono::steady_clock::now();
        ASSERT_EQ(program.call("video_start_region", region), "200 null") << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("video COUNTDOWN end ok=true reason=done"); }, 15s))
            << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("[video] recording 640x360"); }, 10s))
            << desk.diagnostics();
        EXPECT_GE(std::chrono::steady_clock::now() - asked, 2s);
        std::this_thread::sleep_for(1500ms);
        auto stopped = program.call("video_stop", "{}");
        auto recorded_for = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        auto path = nlohmann::json::parse(stopped.substr(4)).get<std::string>();
        ASSERT_TRUE(fs::exists(path)) << path;

        auto probed = testing::probe(path);
        const auto* video = testing::stream_of(probed, "video");
        ASSERT_NE(video, nullptr) << probed.dump();
        EXPECT_EQ((*video)["width"], 640);
        EXPECT_EQ((*video)["height"], 360);
        double duration = std::stod(probed["format"]["duration"].get<std::string>());
        // The two seconds of the countdown are not in the file.
        EXPECT_GT(duration, 0.8);
        EXPECT_LT(duration, recorded_for - 1.8) << "asked " << recorded_for << " s ago";
        auto log = desk.diagnostics();
        EXPECT_LT(log.find("video COUNTDOWN begin secs=2"), log.find("[video] recording 640x360"));
    }

    TEST(RecordingStartX11, AManualRegionWaitsInStandbyAndStartsOnce)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe" })
            ASSERT_TRUE(testing::tool_available(tool));
        ProgramDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.settings({ { "video_manual_start", true } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program)) << program.errors();

        ASSERT_EQ(program.call("start_video_capture_from_app", "{}"), "200 null") << desk.diagnostics();
        // The region is confirmed on the session's overlay, once the session runs.
        ASSERT_TRUE(poll([&] { return desk.logged("[trigger] app-ui mode=Video") && desk.logged("region-start ocr="); }, 20s))
            << desk.diagnostics();
        ASSERT_EQ(program.call("video_start_region", region), "200 null") << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("video STANDBY region_abs=(200,120,640x360)"); }, 10s))
            << desk.diagnostics();
        // Nothing records while it waits, and nothing else may start.
        std::this_thread::sleep_for(500ms);
        EXPECT_FALSE(desk.logged("[video] recording"));
        EXPECT_NE(program.call("video_start", "{}").find("すでに録画中です"), std::string::npos);
        // The main page's status poll sees the standby too.
        EXPECT_NE(program.call("video_status", "{}").find("\"standby\":true"), std::string::npos);

        ASSERT_EQ(program.call("video_standby_start", "{}"), "200 null") << desk.diagnostics();
        EXPECT_NE(program.call("video_standby_start", "{}").find("待機していません"), std::string::npos);
        ASSERT_TRUE(poll([&] { return desk.logged("[video] recording 640x360"); }, 10s))
            << desk.diagnostics();
        std::this_thread::sleep_for(1000ms);
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        auto path = nlohmann::json::parse(stopped.substr(4)).get<std::string>();
        auto probed = testing::probe(path);
        const auto* video = testing::stream_of(probed, "video");
        ASSERT_NE(video, nullptr) << probed.dump();
        EXPECT_EQ((*video)["width"], 640);
    }

    TEST(RecordingStartX11, TheMainWindowStandsAsideOntoTheOtherMonitorWhileItsMonitorIsRecorded)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe" })
            ASSERT_TRUE(testing::tool_available(tool));
        ProgramDesk desk(2560, 720, { { "one", 0, 0, 1280, 720 }, { "two", 1280, 0, 1280, 720 } });
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.settings(nlohmann::json::object());
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program)) << program.errors();
        ASSERT_EQ(program.call("open_main_window", "{}"), "200 null") << desk.diagnostics();

        auto started = program.call("video_start", R"({"monitorIndex":1})");
        ASSERT_TRUE(started.starts_with("200 \"")) << started << desk.diagnostics();
        EXPECT_TRUE(desk.logged("[video] capture-exclude main excluded=true -> Applied (moved aside")) << desk.diagnostics();
        std::this_thread::sleep_for(1000ms);
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        EXPECT_TRUE(desk.logged("[video] capture-exclude main excluded=false -> Applied (back at")) << desk.diagnostics();
    }

    TEST(RecordingStartX11, ARecordingWithSystemSoundAndMicrophoneIsSavedAsMixSystemAndMicTracks)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe", "pulseaudio", "pacat", "pactl" })
            ASSERT_TRUE(testing::tool_available(tool));
        testing::SoundServer sound;
        ASSERT_TRUE(sound.up()) << "the test's PulseAudio daemon did not start";
        ProgramDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.settings({ { "video_capture_audio", "system_mic" } });
        const char* pulse = std::getenv("PULSE_SERVER");
        ASSERT_TRUE(pulse);
        testing::Program program(desk.server.name(), desk.home.path(), { std::string("PULSE_SERVER=") + pulse });
        ASSERT_TRUE(testing::started(program)) << program.errors();

        sound.play(testing::tone(440, 10, 0.3f), 200);
        ASSERT_TRUE(program.call("video_start", "{}").starts_with("200 ")) << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("[video] recording "); }, 20s)) << desk.diagnostics();
        sound.speak(testing::tone(1000, 2, 0.3f));
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        auto path = nlohmann::json::parse(stopped.substr(4)).get<std::string>();
        auto probed = testing::probe(path);
        std::vector<std::string> kinds;
        for (const auto& stream : probed["streams"])
            kinds.push_back(stream["codec_type"].get<std::string>());
        EXPECT_EQ(kinds, (std::vector<std::string> { "video", "audio", "audio", "audio" })) << probed.dump() << desk.diagnostics();
        EXPECT_TRUE(desk.logged("layout=mix+sys+mic")) << desk.diagnostics();
        // Nothing of the microphone is left beside the recording.
        for (const auto& entry : fs::directory_iterator(fs::path(path).parent_path()))
            EXPECT_NE(entry.path().extension(), ".micaudio") << entry.path();

        // A crash between the merge's two renames leaves the recording as
        // ".premerge" and the merged file as ".merging": the next start puts
        // the merged file back under the recording's name.
        ASSERT_EQ(program.quit(20s), 0) << desk.diagnostics();
        const fs::path recording = path;
        fs::copy_file(recording, fs::path(recording).replace_extension(".merging"));
        fs::rename(recording, fs::path(recording).replace_extension(".premerge"));
        testing::Program again(desk.server.name(), desk.home.path(), { std::string("PULSE_SERVER=") + pulse });
        ASSERT_TRUE(testing::started(again)) << again.errors();
        ASSERT_TRUE(poll([&] { return desk.logged("[video] mic merge interrupted: merged file put back as " + path); }, 20s))
            << desk.diagnostics();
        EXPECT_EQ(testing::probe(recording)["streams"].size(), 4u);
        EXPECT_FALSE(fs::exists(fs::path(recording).replace_extension(".premerge")));
        EXPECT_FALSE(fs::exists(fs::path(recording).replace_extension(".merging")));
    }

}
}
