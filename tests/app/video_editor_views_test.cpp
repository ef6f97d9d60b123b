// The video editor in the real program on an X server of its own, under
// openbox: a recording of the save folder opened as a stop opens it shows
// the editor's window fitted to the video, whose page plays the file through
// WebKit's GStreamer from the shell's media server (it reports the video's
// own size once its metadata loaded, and plays without an error) and shows
// the filmstrip; from the page, Enter saves the range as an
// MP4 and the GIF button exports a GIF, each a file ffprobe reads back. A
// second open reuses the window. Screenshots go to build/test-output/.

#include "app/views_support.h"
#include "needs.h"
#include "video/video_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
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

    TEST(VideoEditorViews, ARecordingOpensPlaysAndIsSavedAndExportedFromThePage)
    {
        ASSERT_TRUE(own_desk({ "xdotool", "xwininfo", "ffmpeg", "ffprobe" }));
        Home home;
        auto const save_dir = home.path() / "home" / "Videos" / "Orvane";
        fs::create_directories(save_dir);
        auto const take = testing::make_clip(save_dir, "take", testing::Clip { .seconds = 6, .fps = 15, .width = 1280, .height = 720 });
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
        EXPECT_NEAR(testing::probed_duration(save_dir / "take_cut.mp4"), 6.0, 0.3);

        // The footer's GIF button: third from the right.
        xdotool("mousemove --window " + editor + " " + std::to_string(box.w - 290) + " " + std::to_string(box.h - 26) + " click 1");
        ASSERT_TRUE(logged(home, "[video] save gif: done", 60s)) << file_text(home.geometry_log());
        EXPECT_EQ(testing::stream_count(save_dir / "take.gif", "video"), 1);
        EXPECT_NEAR(testing::probed_duration(save_dir / "take.gif"), 6.0, 0.5);
        shots.take("video-editor-exported-en-dark");

        // A second open reuses the window and tells its page.
        EXPECT_EQ(transport.call("open_video_editor", open_payload(save_dir / "take_cut.mp4", "later")), "200 null");
        EXPECT_TRUE(logged(home, "[video-editor] reuse window mode=later", 10s)) << file_text(home.geometry_log());
        EXPECT_TRUE(wait_until([&] { return !window_of(app.pid(), "Edit video - take_cut.mp4").empty(); }, 10s));
        EXPECT_TRUE(shots.failures.empty()) << shots.report();
    }

}
}
