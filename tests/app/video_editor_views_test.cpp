// The video editor in the real program on an X server of its own, under
// openbox: a recording of the save folder opened as a stop opens it shows
// the editor's window fitted to the video, whose page plays the file through
// WebKit's GStreamer from the shell's media server (it reports the video's
// own size once its metadata loaded, and plays without an error) and shows
// the filmstrip; from the page, Enter saves the range as an
// MP4 and the GIF button exports a GIF, each a file ffprobe reads back; the
// WebP button's export stopped by the status row's Cancel leaves no file
// behind, and run to its end writes an animated WebP. A second open reuses
// the window. Screenshots go to build/test-output/.

#include "app/views_support.h"
#include "capture/pulse_support.h"
#include "needs.h"
#include "video/video_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // The editor's window geometry as xwininfo reports it: its inner left,
    // top, width and height.
    struct WindowBox {
        int x = 0, y = 0, w = 0, h = 0;
    };
    WindowBox box_of(const std::string& window)
    {
        auto text = command_output("xwininfo -id " + window);
        auto number = [&](const std::string& label) {
            auto at = text.find(label);
            return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
        };
        return { number("Absolute upper-left X:"), number("Absolute upper-left Y:"), number("Width:"), number("Height:") };
    }

    std::string open_payload(const fs::path& path, const std::string& mode)
    {
        return nlohmann::json { { "path", path.string() }, { "mode", mode } }.dump();
    }

    // The length of an animated WebP: the sum of its frames' durations, each
    // a 24-bit little-endian field 12 bytes into its ANMF chunk.
    double animation_ms(const std::string& webp)
    {
        auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(webp[at])); };
        auto le = [&](std::size_t at, int count) {
            std::uint32_t value = 0;
            for (int i = count - 1; i >= 0; --i)
                value = (value << 8) | byte(at + i);
            return value;
        };
        double total = 0;
        for (std::size_t at = 12; at + 8 <= webp.size();) {
            auto const size = le(at + 4, 4);
            if (webp.compare(at, 4, "ANMF") == 0 && at + 8 + 15 <= webp.size())
                total += le(at + 8 + 12, 3);
            at += 8 + size + (size & 1);
        }
        return total;
    }

    // Where the preview stood at each pause the page logged, in order.
    std::vector<int> paused_at(const Home& home)
    {
        static const std::regex pause(R"(\[video-editor\] preview paused at (\d+)ms)");
        auto const text = file_text(home.geometry_log());
        std::vector<int> places;
        for (std::sregex_iterator it(text.begin(), text.end(), pause), end; it != end; ++it)
            places.push_back(std::stoi((*it)[1]));
        return places;
    }

    // A recording the program makes with the system sound, on a sound server
    // whose only output is a null sink (a machine without a sound card),
    // opens in the editor at its stop. Its preview, standing paused a while
    // first, plays through to the end on a press, both from the start and
    // after a jump made while paused: the engine's audio clock on such a
    // sink ran on while the preview stood, and held the picture that long.
    TEST(VideoEditorViews, ARecordingWithSystemSoundPlaysOnANullSinkAfterStandingPaused)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo", "ffprobe", "pulseaudio" }));
        testing::PulseDaemon sound;
        ASSERT_TRUE(sound.up());
        Home home;
        auto const save_dir = home.path() / "home" / "Videos" / "Orvane";
        fs::create_directories(save_dir);
        fs::create_directories(home.local_data());
        std::ofstream(home.local_data() / "settings.json") << nlohmann::json {
            { "save_dir", save_dir.string() }, { "language", "en" }, { "theme", "light" },
            { "feedback_sound", false }, { "video_capture_audio", "system" }, { "video_manual_start", false },
            { "video_manual_start_defaulted", true } }
                                                                  .dump();
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_TEST_TRANSPORT=1", sound.server_variable() });
        ProgramTransport transport(app);
        ASSERT_TRUE(transport.ok()) << app.error_output();
        ASSERT_FALSE(main_window_of(app).empty()) << app.error_output();
        ASSERT_TRUE(warmed_up(home, app, 30s)) << file_text(home.geometry_log());

        // The recording road the main window's button takes: a video region
        // session, its region confirmed, a few seconds, the stop.
        EXPECT_EQ(transport.call("start_video_capture_from_app"), "200 null");
        ASSERT_TRUE(logged(home, "region-start ocr=", 20s)) << file_text(home.geometry_log());
        ASSERT_EQ(transport.call("video_start_region", R"({"x":100,"y":100,"width":640,"height":360})"), "200 null");
        ASSERT_TRUE(wait_until([&] { return transport.call("video_status").find(R"("recording":true)") != std::string::npos; }, 20s))
            << file_text(home.geometry_log());
        std::this_thread::sleep_for(6s);
        EXPECT_EQ(transport.call("video_stop").substr(0, 3), "200");
        ASSERT_TRUE(logged(home, "[video-editor] fit video", 40s)) << file_text(home.geometry_log());
        fs::path recording;
        for (auto const& entry : fs::directory_iterator(save_dir))
            if (entry.path().extension() == ".mp4")
                recording = entry.path();
        ASSERT_FALSE(recording.empty());
        ASSERT_EQ(testing::stream_count(recording, "audio"), 1) << "the recording holds no sound";
        auto const length_ms = static_cast<int>(testing::probed_duration(recording) * 1000);
        ASSERT_GT(length_ms, 4000);
        std::string editor;
        ASSERT_TRUE(wait_until([&] { return !(editor = window_of(app.pid(), "Edit video - " + recording.filename().string())).empty(); }, 10s));
        auto const box = box_of(editor);

        // Standing paused, as a user reading the window would, then a click
        // on the preview: it plays to the end and pauses there.
        auto const click_preview = [&] { xdotool(move_to(editor, box.w / 2, 130) + " click 1"); };
        std::this_thread::sleep_for(6s);
        click_preview();
        auto const ended = [&] { auto places = paused_at(home); return !places.empty() && places.back() >= length_ms - 200; };
        EXPECT_TRUE(wait_until(ended, std::chrono::milliseconds(length_ms) + 8s)) << file_text(home.geometry_log());
        EXPECT_EQ(times_logged(home, "[video-editor] preview stalled"), 0) << file_text(home.geometry_log());

        // Five seconds back from the end, paused, standing again; then a
        // play from there, paused four and a half seconds later: well past
        // where it began (a fresh load on a loaded machine may take two).
        auto const pauses = paused_at(home).size();
        for (int second = 0; second < 5; ++second) {
            xdotool("key shift+Left");
            std::this_thread::sleep_for(300ms);
        }
        std::this_thread::sleep_for(6s);
        click_preview();
        std::this_thread::sleep_for(4500ms);
        click_preview();
        ASSERT_TRUE(wait_until([&] { return paused_at(home).size() > pauses; }, 5s)) << file_text(home.geometry_log());
        EXPECT_GT(paused_at(home).back(), length_ms - 5000 + 1500) << file_text(home.geometry_log());
        EXPECT_EQ(times_logged(home, "[video-editor] preview stalled"), 0) << file_text(home.geometry_log());
    }

    TEST(VideoEditorViews, ARecordingOpensPlaysAndIsSavedAndExportedFromThePage)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo", "ffmpeg", "ffprobe" }));
        Home home;
        auto const save_dir = home.path() / "home" / "Videos" / "Orvane";
        fs::create_directories(save_dir);
        auto const take = testing::make_clip(save_dir, "take", testing::Clip { .seconds = 20, .fps = 15, .width = 1280, .height = 720 });
        ASSERT_FALSE(take.empty());

        write_view_settings(home, save_dir, "en", "dark");
        Started app(home, {}, { "LANG=en_US.UTF-8", "LANGUAGE=en", "ORVANE_TEST_TRANSPORT=1" });
        ProgramTransport transport(app);
        ASSERT_TRUE(transport.ok()) << app.error_output();
        ASSERT_FALSE(main_window_of(app).empty()) << app.error_output();
        ASSERT_TRUE(warmed_up(home, app, 30s)) << file_text(home.geometry_log());

        EXPECT_EQ(transport.call("open_video_editor", open_payload(take, "after-record")), "200 null");
        std::string editor;
        ASSERT_TRUE(wait_until([&] { return !(editor = window_of(app.pid(), "Edit video - take.mp4")).empty(); }, 20s))
            << file_text(home.geometry_log());
        EXPECT_TRUE(logged(home, "[video-editor] window created mode=after-record", 5s));
        // The page's video element loaded the file (the fit follows its
        // metadata), and its filmstrip came.
        ASSERT_TRUE(logged(home, "[video-editor] fit video 1280x720", 30s)) << file_text(home.geometry_log());
        EXPECT_TRUE(logged(home, "[video-editor] filmstrip take.mp4", 20s)) << file_text(home.geometry_log());
        EXPECT_EQ(times_logged(home, "[video-editor] preview error"), 0) << file_text(home.geometry_log());
        auto const box = box_of(editor);
        EXPECT_GE(box.w, 820);
        EXPECT_GE(box.h, 640);
        ScreenWatch screen({ box.x, box.y, box.w, box.h });
        Shots shots { screen };
        shots.take("video-editor-opened-en-dark");

        // A click on the preview plays it and Shift+Right seeks a second on,
        // as far as the player reads the file in ranges (a blob of it failed
        // at reads past its start); Enter then saves the selection (the whole video) as an MP4
        // beside it.
        xdotool("mousemove --window " + editor + " " + std::to_string(box.w / 2) + " 130 click 1");
        std::this_thread::sleep_for(1s);
        for (int second = 0; second < 3; ++second) {
            xdotool("key shift+Right");
            std::this_thread::sleep_for(500ms);
        }
        std::this_thread::sleep_for(1s);
        EXPECT_EQ(times_logged(home, "[video-editor] preview error"), 0) << file_text(home.geometry_log());
        xdotool("key Return");
        ASSERT_TRUE(logged(home, "[video] save trim: done", 60s)) << file_text(home.geometry_log());
        EXPECT_NEAR(testing::probed_duration(save_dir / "take_cut.mp4"), 20.0, 0.3);

        // The footer's GIF button: third from the right.
        xdotool("mousemove --window " + editor + " " + std::to_string(box.w - 290) + " " + std::to_string(box.h - 26) + " click 1");
        ASSERT_TRUE(logged(home, "[video] save gif: done", 60s)) << file_text(home.geometry_log());
        EXPECT_EQ(testing::stream_count(save_dir / "take.gif", "video"), 1);
        EXPECT_NEAR(testing::probed_duration(save_dir / "take.gif"), 20.0, 0.5);
        shots.take("video-editor-exported-en-dark");

        // The WebP button, second from the right; the export's hidden
        // partial file is on disk as soon as it starts (the name itself only
        // once the export is whole), and the busy row's Cancel (at its right
        // end, above the footer) takes it away again, leaving nothing.
        auto const webp = save_dir / "take.webp";
        auto const partial = save_dir / ".take.webp.part";
        auto const click_at = [&](int from_right, int from_bottom) {
            xdotool("mousemove --window " + editor + " " + std::to_string(box.w - from_right) + " "
                + std::to_string(box.h - from_bottom) + " click 1");
        };
        click_at(186, 26);
        ASSERT_TRUE(wait_until([&] { return fs::exists(partial); }, 20s)) << file_text(home.geometry_log());
        click_at(50, 75);
        EXPECT_TRUE(wait_until([&] { return !fs::exists(partial); }, 10s)) << file_text(home.geometry_log());
        EXPECT_FALSE(fs::exists(webp));
        EXPECT_EQ(times_logged(home, "[video] save webp: done"), 0) << file_text(home.geometry_log());

        click_at(186, 26);
        ASSERT_TRUE(logged(home, "[video] save webp: done", 60s)) << file_text(home.geometry_log());
        auto const written = file_text(webp);
        EXPECT_EQ(written.substr(0, 4), "RIFF");
        EXPECT_EQ(written.substr(8, 4), "WEBP");
        EXPECT_NEAR(animation_ms(written), 20000.0, 500.0);

        // A second open reuses the window and tells its page.
        EXPECT_EQ(transport.call("open_video_editor", open_payload(save_dir / "take_cut.mp4", "later")), "200 null");
        EXPECT_TRUE(logged(home, "[video-editor] reuse window mode=later", 10s)) << file_text(home.geometry_log());
        EXPECT_TRUE(wait_until([&] { return !window_of(app.pid(), "Edit video - take_cut.mp4").empty(); }, 10s));
        EXPECT_TRUE(shots.failures.empty()) << shots.report();
    }

}
}
