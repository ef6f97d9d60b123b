// Recordings in the real program, started as the overlay's confirm and the
// commands start them: with the timer armed the recording counts down on the
// dial first and its file holds only what came after zero; with manual start
// it waits in standby until it is started, and only once. While a recording
// runs, the main window keeps out of it however it is shown, and a region's
// border frame stands around it from start to stop, never in its frames.
// A recording with system sound into a null sink (a machine without a sound
// card) plays in the video editor's preview and, seeked, shows its frame.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/shown_windows.h"
#include "capture/x_server.h"
#include "hud/sound_server.h"
#include "needs.h"
#include "platform/fakes.h"
#include "platform/video_frames.h"
#include "recorder/recorder_support.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdio>
#include <functional>
#include <regex>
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
        // What `command` (an X tool) prints on this desk's display.
        std::string run(const std::string& command) const
        {
            std::string out;
            if (FILE* pipe = ::popen(("DISPLAY=" + server.name() + " " + command + " 2>/dev/null").c_str(), "r")) {
                char buffer[512];
                while (auto n = std::fread(buffer, 1, sizeof buffer, pipe))
                    out.append(buffer, n);
                ::pclose(pipe);
            }
            return out;
        }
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

    // The program on `desk`, its sound through the test's daemon (a
    // testing::SoundServer, which sets PULSE_SERVER).
    std::unique_ptr<testing::Program> program_with_sound(const ProgramDesk& desk)
    {
        const char* pulse = std::getenv("PULSE_SERVER");
        return std::make_unique<testing::Program>(desk.server.name(), desk.home.path(),
            std::vector<std::string> { std::string("PULSE_SERVER=") + (pulse ? pulse : "") });
    }

    // Whether `tools`, the test's sound server and the desk's X server are all there.
    ::testing::AssertionResult ready_with_sound(
        std::initializer_list<const char*> tools, const testing::SoundServer& sound, const ProgramDesk& desk)
    {
        for (auto tool : tools)
            if (auto found = testing::tool_available(tool); !found)
                return found;
        if (!sound.up())
            return ::testing::AssertionFailure() << "the test's PulseAudio daemon did not start";
        if (!desk.server.ok())
            return ::testing::AssertionFailure() << desk.server.error();
        return ::testing::AssertionSuccess();
    }

    // Whether the program started a recording, with a tone playing into the sound server's output.
    ::testing::AssertionResult recording_started(const testing::Program& program, testing::SoundServer& sound, const ProgramDesk& desk)
    {
        sound.play(testing::tone(440, 10, 0.3f), 200);
        if (auto answer = program.call("video_start", "{}"); !answer.starts_with("200 "))
            return ::testing::AssertionFailure() << answer << desk.diagnostics();
        if (!poll([&] { return desk.logged("[video] recording "); }, 20s))
            return ::testing::AssertionFailure() << "no recording started\n" << desk.diagnostics();
        return ::testing::AssertionSuccess();
    }

    // The program's marking windows (the border frame, the replay dot) shown
    // on the display now.
    std::vector<testing::Box> markers_shown(const std::string& display)
    {
        return testing::look_at_display(display, [](Display* x) -> std::optional<std::vector<testing::Box>> {
            std::vector<testing::Box> boxes;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count))
                return boxes;
            for (unsigned i = 0; i < count; ++i) {
                XWindowAttributes a {};
                if (XGetWindowAttributes(x, children[i], &a) && a.map_state == IsViewable
                    && testing::window_name(x, children[i]) == "Orvane marker")
                    boxes.push_back({ a.x, a.y, a.width, a.height });
            }
            if (children)
                XFree(children);
            return boxes;
        }).value_or(std::vector<testing::Box> {});
    }

    bool marker_at(const std::string& display, const testing::Box& box)
    {
        auto shown = markers_shown(display);
        return std::find(shown.begin(), shown.end(), box) != shown.end();
    }

    // Every `step_ms` of a recording, scaled to `width` pixels: whether `good`
    // holds for each frame; the first that fails is described.
    ::testing::AssertionResult every_frame(const fs::path& video, std::uint32_t width, std::uint64_t step_ms,
        const std::function<std::string(const pixels::RgbaImage&)>& bad_pixel)
    {
        auto frames = platform::make_linux_video_frames();
        auto duration = frames->duration_ms(video);
        if (!duration)
            return ::testing::AssertionFailure() << duration.error();
        int looked = 0;
        for (std::uint64_t at = 0; at + 50 < *duration; at += step_ms) {
            auto image = frames->frame_at(video, at, width);
            if (!image)
                return ::testing::AssertionFailure() << "at " << at << " ms: " << image.error();
            ++looked;
            if (auto bad = bad_pixel(*image); !bad.empty())
                return ::testing::AssertionFailure() << "at " << at << " ms: " << bad;
        }
        if (looked < 5)
            return ::testing::AssertionFailure() << "only " << looked << " frames in " << *duration << " ms";
        return ::testing::AssertionSuccess();
    }

    std::array<int, 3> rgb_at(const pixels::RgbaImage& image, std::uint32_t x, std::uint32_t y)
    {
        const auto* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
        return { p[0], p[1], p[2] };
    }

    // The first pixel of `box` (image pixels, every 4th looked at) that is
    // not the test desktop's 0x204080, described; empty when none. `skip`
    // leaves pixels out.
    std::string off_desktop(const pixels::RgbaImage& image, const testing::Box& box,
        const std::function<bool(int x, int y)>& skip = {})
    {
        for (int y = std::max(0, box.y); y < std::min(int(image.height), box.y + box.height); y += 4)
            for (int x = std::max(0, box.x); x < std::min(int(image.width), box.x + box.width); x += 4) {
                if (skip && skip(x, y))
                    continue;
                auto [r, g, b] = rgb_at(image, std::uint32_t(x), std::uint32_t(y));
                if (std::abs(r - 0x20) > 24 || std::abs(g - 0x40) > 24 || std::abs(b - 0x80) > 24)
                    return fmt::format("({},{}) is {},{},{}", x, y, r, g, b);
            }
        return {};
    }

    // The start-up's warm-ups show helper windows in the top-left corner
    // (260 px at most), which a loaded machine may still be doing when a
    // recording starts; a window the cases look for covers far more.
    bool in_warm_up_corner(int desktop_x, int desktop_y) { return desktop_x < 270 && desktop_y < 270; }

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
        testing::SoundServer sound;
        ProgramDesk desk;
        ASSERT_TRUE(ready_with_sound({ "Xvfb", "openbox", "curl", "ffprobe", "pulseaudio", "pacat", "pactl" }, sound, desk));
        desk.settings({ { "video_capture_audio", "system_mic" } });
        auto heard = program_with_sound(desk);
        auto& program = *heard;
        ASSERT_TRUE(testing::started(program)) << program.errors();

        ASSERT_TRUE(recording_started(program, sound, desk));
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
        auto restarted = program_with_sound(desk);
        auto& again = *restarted;
        ASSERT_TRUE(testing::started(again)) << again.errors();
        ASSERT_TRUE(poll([&] { return desk.logged("[video] mic merge interrupted: merged file put back as " + path); }, 20s))
            << desk.diagnostics();
        EXPECT_EQ(testing::probe(recording)["streams"].size(), 4u);
        EXPECT_FALSE(fs::exists(fs::path(recording).replace_extension(".premerge")));
        EXPECT_FALSE(fs::exists(fs::path(recording).replace_extension(".merging")));
    }

    TEST(RecordingStartX11, TheMainWindowShownWhileItsMonitorIsRecordedMapsOnTheOtherOneAndIsInNoFrame)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe" })
            ASSERT_TRUE(testing::tool_available(tool));
        ProgramDesk desk(2560, 720, { { "one", 0, 0, 1280, 720 }, { "two", 1280, 0, 1280, 720 } });
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(0x204080);
        desk.settings({ { "video_include_cursor", false } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program)) << program.errors();
        // On the first monitor, then in the tray when its recording starts.
        std::optional<testing::ShownWindow> before;
        ASSERT_TRUE(poll([&] { return (before = testing::shown_window(desk.server.name(), "Orvane")).has_value(); }, 10s));
        ASSERT_LT(before->box.x, 1280) << before->box;
        ASSERT_EQ(program.call("hide_main_to_tray", "{}"), "200 null");
        ASSERT_TRUE(poll([&] { return !testing::shown_window(desk.server.name(), "Orvane"); }, 5s));
        auto started = program.call("video_start", R"({"monitorIndex":1})");
        ASSERT_TRUE(started.starts_with("200 \"")) << started << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("[video] recording 1280x720"); }, 10s)) << desk.diagnostics();
        std::this_thread::sleep_for(500ms);

        // The tray's and the command's show.
        ASSERT_EQ(program.call("open_main_window", "{}"), "200 null");
        const std::string placed = "[video] capture-exclude main excluded=true before show -> Applied (moved aside (";
        ASSERT_TRUE(poll([&] { return desk.logged(placed); }, 5s)) << desk.diagnostics();
        auto log = desk.diagnostics();
        testing::Box stood, aside;
        ASSERT_EQ(std::sscanf(log.c_str() + log.find(placed) + placed.size(), "%d,%d,%dx%d) -> (%d,%d,%dx%d)", &stood.x,
                      &stood.y, &stood.width, &stood.height, &aside.x, &aside.y, &aside.width, &aside.height),
            8);
        // Where it stood before it went to the tray.
        EXPECT_EQ(stood, before->box);
        std::optional<testing::ShownWindow> shown;
        ASSERT_TRUE(poll([&] { return (shown = testing::shown_window(desk.server.name(), "Orvane")).has_value(); }, 5s));
        EXPECT_GE(shown->box.x, 1280) << shown->box;
        std::this_thread::sleep_for(1500ms);
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        EXPECT_TRUE(poll([&] { return desk.logged("[video] capture-exclude main excluded=false -> Applied (back at"); }, 5s))
            << desk.diagnostics();

        // Inside where the window would have shown, every frame holds the
        // desktop (the video at half size). The bottom rows hold the HUD,
        // which the window manager keeps on the recorded monitor.
        const int hud_top = 640;
        auto path = nlohmann::json::parse(stopped.substr(4)).get<std::string>();
        const int margin = 8;
        const int left = std::max(0, stood.x) + margin, top = std::max(0, stood.y) + margin;
        const testing::Box inside { left / 2, top / 2, (std::min(1280, stood.x + stood.width) - margin - left) / 2,
            (std::min(hud_top, stood.y + stood.height) - margin - top) / 2 };
        EXPECT_TRUE(every_frame(path, 640, 100, [&](const pixels::RgbaImage& image) {
            return off_desktop(image, inside, [](int x, int y) { return in_warm_up_corner(x * 2, y * 2); });
        })) << desk.diagnostics();
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

    // The HUD's Start: the start runs on a thread of its own and moves the
    // main window off the region (through the main thread) before the first
    // frame, while the pages' status polls keep the main thread busy.
    TEST(RecordingStartX11, ARegionStartedFromItsStandbyHasTheMainWindowAsideBeforeItsFirstFrame)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe" })
            ASSERT_TRUE(testing::tool_available(tool));
        ProgramDesk desk(1920, 1080, { { "one", 0, 0, 1920, 1080 } });
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(0x204080);
        desk.settings({ { "video_include_cursor", false }, { "video_manual_start", true } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program)) << program.errors();
        const testing::Box area { 200, 120, 640, 360 };
        ASSERT_EQ(program.call("start_video_capture_from_app", "{}"), "200 null") << desk.diagnostics();
        // The region is dragged on the overlay once it shows the frozen screen.
        ASSERT_TRUE(poll([&] { return desk.logged("region-start ocr=") && desk.logged("overlay-js first-paint"); }, 20s))
            << desk.diagnostics();
        ASSERT_EQ(program.call("video_start_region", region), "200 null") << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("video STANDBY region_abs=(200,120,640x360)"); }, 10s))
            << desk.diagnostics();
        // Back from the region session, over the region.
        std::optional<testing::ShownWindow> main_window;
        ASSERT_TRUE(poll([&] { return (main_window = testing::shown_window(desk.server.name(), "Orvane")).has_value(); }, 10s));
        const auto& stood = main_window->box;
        ASSERT_TRUE(stood.x < area.x + area.width && area.x < stood.x + stood.width && stood.y < area.y + area.height
            && area.y < stood.y + stood.height)
            << stood;

        std::atomic<bool> polling { true };
        std::thread poller([&] {
            while (polling.load())
                (void)program.call("video_status", "{}");
        });
        auto started = program.call("video_standby_start", "{}");
        bool recording = poll([&] { return desk.logged("[video] recording 640x360"); }, 10s);
        polling.store(false);
        poller.join();
        ASSERT_EQ(started, "200 null") << desk.diagnostics();
        ASSERT_TRUE(recording) << desk.diagnostics();
        auto log = desk.diagnostics();
        auto aside = log.find("[video] capture-exclude main excluded=true -> Applied (moved aside");
        EXPECT_LT(aside, log.find("[video] recording 640x360")) << log;

        std::this_thread::sleep_for(1000ms);
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        auto path = nlohmann::json::parse(stopped.substr(4)).get<std::string>();
        EXPECT_TRUE(every_frame(path, 640, 100, [&](const pixels::RgbaImage& image) {
            return off_desktop(image, { 0, 0, int(image.width), int(image.height) },
                [&](int x, int y) { return in_warm_up_corner(area.x + x, area.y + y); });
        })) << desk.diagnostics();
    }

    // A start waits for the sound server (at most its bound), the encoder
    // and the screen, on a thread of its own; the main thread answers the
    // pages meanwhile.
    TEST(RecordingStartX11, TheMainThreadAnswersWhileAStartWaitsForASoundServerThatDoesNotAnswer)
    {
        testing::SoundServer sound;
        ProgramDesk desk;
        ASSERT_TRUE(ready_with_sound({ "Xvfb", "openbox", "curl", "pulseaudio" }, sound, desk));
        desk.settings({ { "video_capture_audio", "system" } });
        auto heard = program_with_sound(desk);
        auto& program = *heard;
        ASSERT_TRUE(testing::started(program)) << program.errors();

        struct Case {
            const char* start;
            const char* stop;
            // The start has begun and now waits for the sound.
            std::function<bool()> under_way;
            // The line of its session, stored once it started.
            const char* session_line;
        };
        const std::vector<Case> cases = {
            { "video_start", "video_stop", [&] { return fs::exists(desk.videos() / ".ovrec"); }, "[video] recording " },
            { "video_replay_start", "video_replay_stop", [&] { return desk.logged("[trigger] replay start mon="); },
                "[video] REPLAY " },
        };
        for (const auto& c : cases) {
            struct Thaw {
                const testing::SoundServer& sound;
                ~Thaw() { sound.thaw(); }
            } thaw { sound };
            sound.freeze();
            std::string start_answer;
            std::thread starter([&] { start_answer = program.call(c.start, "{}"); });
            bool under_way = poll(c.under_way, 10s);
            auto status = program.call("video_status", "{}");
            bool start_pending = !desk.logged(c.session_line);
            sound.thaw();
            starter.join();
            ASSERT_TRUE(under_way) << c.start << desk.diagnostics();
            EXPECT_TRUE(status.starts_with("200 {")) << c.start << ": " << status;
            EXPECT_TRUE(start_pending) << c.start << ": the status waited for the start";
            ASSERT_TRUE(start_answer.starts_with("200 ")) << c.start << ": " << start_answer << desk.diagnostics();
            EXPECT_TRUE(program.call(c.stop, "{}").starts_with("200 ")) << c.start << desk.diagnostics();
        }
    }

    TEST(RecordingStartX11, ARegionsBorderFrameStandsAroundItForTheWholeRecordingAndIsInNoFrame)
    {
        for (auto tool : { "Xvfb", "openbox", "curl", "ffprobe" })
            ASSERT_TRUE(testing::tool_available(tool));
        ProgramDesk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(0x204080);
        desk.settings({ { "video_include_cursor", false }, { "video_manual_start", false }, { "video_manual_start_defaulted", true } });
        testing::Program program(desk.server.name(), desk.home.path());
        ASSERT_TRUE(testing::started(program)) << program.errors();
        ASSERT_EQ(program.call("hide_main_to_tray", "{}"), "200 null");

        ASSERT_EQ(program.call("start_video_capture_from_app", "{}"), "200 null") << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("[trigger] app-ui mode=Video") && desk.logged("region-start ocr="); }, 20s))
            << desk.diagnostics();
        ASSERT_EQ(program.call("video_start_region", region), "200 null") << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("[video] recording 640x360"); }, 10s)) << desk.diagnostics();
        // A 3 px band just outside the region, throughout.
        const testing::Box frame { 197, 117, 646, 366 };
        EXPECT_TRUE(poll([&] { return marker_at(desk.server.name(), frame); }, 5s)) << desk.diagnostics();
        for (int look = 0; look < 4; ++look) {
            std::this_thread::sleep_for(400ms);
            EXPECT_TRUE(marker_at(desk.server.name(), frame)) << "look " << look;
        }
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        EXPECT_TRUE(poll([&] { return !marker_at(desk.server.name(), frame); }, 5s));

        // The video's edges show the desktop, not the frame's red.
        auto path = nlohmann::json::parse(stopped.substr(4)).get<std::string>();
        EXPECT_TRUE(every_frame(path, 640, 100, [](const pixels::RgbaImage& image) -> std::string {
            for (std::uint32_t i = 0; i < image.width; ++i)
                for (auto [x, y] : { std::pair { i, 0u }, { i, image.height - 1 } }) {
                    auto [r, g, b] = rgb_at(image, x, y);
                    if (r > 160 && g < 120)
                        return fmt::format("red at ({},{}): {},{},{}", x, y, r, g, b);
                }
            for (std::uint32_t j = 0; j < image.height; ++j)
                for (auto [x, y] : { std::pair { 0u, j }, { image.width - 1, j } }) {
                    auto [r, g, b] = rgb_at(image, x, y);
                    if (r > 160 && g < 120)
                        return fmt::format("red at ({},{}): {},{},{}", x, y, r, g, b);
                }
            return {};
        }));

        // The replay buffer marks nothing around its monitor.
        ASSERT_EQ(program.call("video_replay_start", "{}"), "200 null") << desk.diagnostics();
        ASSERT_TRUE(poll([&] { return desk.logged("[video] REPLAY "); }, 10s)) << desk.diagnostics();
        std::this_thread::sleep_for(800ms);
        for (const auto& box : markers_shown(desk.server.name()))
            EXPECT_LT(box.width, 200) << "a frame-sized marking at " << box;
        ASSERT_EQ(program.call("video_replay_stop", "{}"), "200 null") << desk.diagnostics();
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

    struct WindowBox {
        int x = 0, y = 0, w = 0, h = 0;
    };
    WindowBox box_of(const ProgramDesk& desk, const std::string& window)
    {
        auto text = desk.run("xwininfo -id " + window);
        auto number = [&](const std::string& label) {
            auto at = text.find(label);
            return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
        };
        return { number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:") };
    }

    // The position of the page's last "preview paused at" line, in ms; -1 when none.
    int paused_at(const ProgramDesk& desk)
    {
        static const std::regex line(R"(\[video-editor\] preview paused at (\d+)ms)");
        auto text = desk.diagnostics();
        int last = -1;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
            last = std::stoi((*it)[1]);
        return last;
    }

    bool near(std::uint32_t shown, const std::array<int, 3>& decoded, int tolerance)
    {
        int rgb[3] = { int(shown >> 16) & 0xff, int(shown >> 8) & 0xff, int(shown) & 0xff };
        for (int i = 0; i < 3; ++i)
            if (std::abs(rgb[i] - decoded[i]) > tolerance)
                return false;
        return true;
    }

    TEST(RecordingStartX11, ARecordingWithSystemSoundIntoANullSinkPlaysAndSeeksInTheVideoEditor)
    {
        testing::SoundServer sound;
        ProgramDesk desk;
        ASSERT_TRUE(ready_with_sound({ "Xvfb", "openbox", "pulseaudio", "pacat", "xdotool", "xwininfo" }, sound, desk));
        desk.settings({ { "video_capture_audio", "system" } });
        auto heard = program_with_sound(desk);
        auto& program = *heard;
        ASSERT_TRUE(testing::started(program)) << program.errors();

        // Two seconds of the desktop, then a red screen till the stop.
        ASSERT_TRUE(recording_started(program, sound, desk));
        std::this_thread::sleep_for(2s);
        Window red = desk.server.open_window(0, 0, 1280, 720, 0xd02020, true, true);
        std::this_thread::sleep_for(3s);
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 \"")) << stopped << desk.diagnostics();
        sound.stop_playing();
        XDestroyWindow(desk.server.display(), red);
        XSync(desk.server.display(), False);
        const fs::path recording = nlohmann::json::parse(stopped.substr(4)).get<std::string>();

        auto opened = program.call("open_video_editor",
            nlohmann::json { { "path", recording.string() }, { "mode", "after-record" } }.dump());
        ASSERT_EQ(opened, "200 null") << desk.diagnostics();
        std::string editor;
        ASSERT_TRUE(poll([&] {
            editor = desk.run("xdotool search --name 'Edit video - '");
            return !editor.empty();
        },
            20s)) << desk.diagnostics();
        editor = editor.substr(0, editor.find('\n'));
        ASSERT_TRUE(poll([&] { return desk.logged("[video-editor] fit video 1280x720"); }, 30s)) << desk.diagnostics();
        std::this_thread::sleep_for(1s);
        desk.run("xdotool windowactivate --sync " + editor);

        // Space plays, and again pauses a few seconds on.
        desk.run("xdotool key space");
        std::this_thread::sleep_for(3500ms);
        desk.run("xdotool key space");
        ASSERT_TRUE(poll([&] { return paused_at(desk) >= 0; }, 5s)) << desk.diagnostics();
        EXPECT_GT(paused_at(desk), 1000) << "the preview's clock did not run\n" << desk.diagnostics();
        EXPECT_FALSE(desk.logged("[video-editor] preview stalled")) << desk.diagnostics();

        // Up goes back to the start, and four Shift+Rights seek 4 s in: the red screen.
        desk.run("xdotool key Up");
        for (int second = 0; second < 4; ++second) {
            desk.run("xdotool key shift+Right");
            std::this_thread::sleep_for(300ms);
        }
        std::this_thread::sleep_for(1500ms);
        auto frames = platform::make_linux_video_frames();
        auto decoded = frames->frame_at(recording, 4000, 320);
        ASSERT_TRUE(decoded) << decoded.error();
        // Above the middle, where the pointer is not.
        auto expected = rgb_at(*decoded, decoded->width / 2, decoded->height / 5);
        auto box = box_of(desk, editor);
        auto shown = desk.server.pixel_at(box.x + box.w / 2, box.y + 130);
        EXPECT_TRUE(near(shown, expected, 48)) << fmt::format("the preview shows {:06x}, the file {:02x}{:02x}{:02x}", shown,
            expected[0], expected[1], expected[2])
                                               << desk.diagnostics();
        EXPECT_FALSE(desk.logged("[video-editor] preview error")) << desk.diagnostics();
    }

}
}
