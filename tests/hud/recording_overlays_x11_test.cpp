#include "capture/program_support.h"
#include "capture/x_server.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../platform/fakes.h"
#include "hud/recording_overlays.h"
#include "needs.h"
#include "recorder/recorder.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace orvane::hud {
namespace {

    using namespace std::chrono_literals;

    // The frames of a video as RGB rows, decoded by ffmpeg.
    std::vector<std::vector<std::uint8_t>> decoded_frames(const std::filesystem::path& video, int width, int height)
    {
        std::vector<std::vector<std::uint8_t>> frames;
        std::string command = "ffmpeg -v error -i '" + video.string() + "' -f rawvideo -pix_fmt rgb24 - 2>/dev/null";
        std::FILE* pipe = ::popen(command.c_str(), "r");
        if (!pipe)
            return frames;
        std::vector<std::uint8_t> frame(std::size_t(width) * height * 3);
        while (std::fread(frame.data(), 1, frame.size(), pipe) == frame.size())
            frames.push_back(frame);
        ::pclose(pipe);
        return frames;
    }

    struct Look {
        int cx, cy, inner, outer; // the ring of pixels between inner and outer distance
        std::function<bool(int r, int g, int b)> wanted;
    };

    // The frames with at least one wanted pixel in the look's ring.
    int frames_showing(const std::vector<std::vector<std::uint8_t>>& frames, int width, int height, const Look& look)
    {
        int count = 0;
        for (const auto& frame : frames) {
            bool seen = false;
            for (int y = std::max(0, look.cy - look.outer); y < std::min(height, look.cy + look.outer) && !seen; ++y)
                for (int x = std::max(0, look.cx - look.outer); x < std::min(width, look.cx + look.outer) && !seen; ++x) {
                    int dx = x - look.cx, dy = y - look.cy;
                    int d2 = dx * dx + dy * dy;
                    if (d2 < look.inner * look.inner || d2 > look.outer * look.outer)
                        continue;
                    const auto* p = frame.data() + (std::size_t(y) * width + x) * 3;
                    seen = look.wanted(p[0], p[1], p[2]);
                }
            count += seen;
        }
        return count;
    }

    // A recorder of the test's display whose frames get the overlays of `overlay`.
    struct OverlayRecorder {
        OverlayRecorder(testing::XServer& server, recorder::OverlaySettings overlay)
            : screen(platform::make_linux_screen_grab(server.name()))
            , recorder({
                  .screen = screen.get(),
                  .save_folder = [this]() -> std::expected<std::filesystem::path, std::string> { return scratch.path(); },
                  .settings = [overlay] { return recorder::RecordingSettings { .english = true, .overlay = overlay }; },
                  .make_overlay = [display = server.name()](const recorder::OverlayConfig& config, std::int32_t x,
                                      std::int32_t y) -> std::unique_ptr<recorder::FrameOverlay> {
                      return overlay_state_new(config, x, y, linux_overlay_desktop(display));
                  },
                  .time_text = [] { return std::string("20250131_235959"); },
              })
        {
        }
        testing::ScratchFolder scratch;
        std::unique_ptr<platform::ScreenGrab> screen;
        recorder::Recorder recorder;
    };

    bool red(int r, int g, int b) { return r > 100 && g < 60 && b < 60; }
    bool white(int r, int g, int b) { return r > 200 && g > 200 && b > 200; }

    TEST(RecordingOverlaysX11, AClickAKeyAndTheCursorAppearInTheRecordedFrames)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        testing::XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        server.set_root_colour(0x000000);
        OverlayRecorder rig(server, { .include_cursor = true, .click_ripple = true, .color = "#ff0000", .size = 30, .keystroke_mode = "all" });
        auto& recorder = rig.recorder;
        Display* d = server.display();
        XTestFakeMotionEvent(d, 0, 200, 200, 0);
        XSync(d, False);
        auto started = recorder.start({});
        ASSERT_TRUE(started) << started.error();
        std::this_thread::sleep_for(600ms);
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XSync(d, False);
        std::this_thread::sleep_for(700ms);
        KeyCode a = XKeysymToKeycode(d, XK_a);
        XTestFakeKeyEvent(d, a, True, 0);
        XTestFakeKeyEvent(d, a, False, 0);
        XSync(d, False);
        std::this_thread::sleep_for(700ms);
        auto stopped = recorder.stop();
        ASSERT_TRUE(stopped) << stopped.error();

        auto frames = decoded_frames(*stopped, 640, 480);
        ASSERT_GT(frames.size(), 20u);
        // The ripple: red rings between 0.5 and 2.2 times 30 px around the click.
        int rippled = frames_showing(frames, 640, 480,
            { 200, 200, 12, 70, red });
        // The cursor: the display's default cursor has white in it, next to the pointer.
        int cursor = frames_showing(frames, 640, 480, { 200, 200, 0, 12, white });
        // The caption: white text low in the middle of the black screen.
        int captioned = frames_showing(frames, 640, 480, { 320, 480 - 30 - 20, 0, 40, white });
        EXPECT_GE(rippled, 5) << "of " << frames.size();
        EXPECT_GE(cursor, int(frames.size()) - 2) << "of " << frames.size();
        EXPECT_GE(captioned, 5) << "of " << frames.size();
        // Nothing red far from the click, nothing white far from the pointer and the caption.
        EXPECT_EQ(frames_showing(frames, 640, 480, { 500, 120, 0, 60, [](int r, int g, int b) { return r > 60 || g > 60 || b > 60; } }), 0);
    }

    // A window recording: a click on the recorded window ripples at its place
    // in the window's picture, also after the window moved and once it is
    // letterboxed; a click on another program's window over it makes none.
    TEST(RecordingOverlaysX11, WindowRecordingsRippleOnlyOverTheWindowWhereverItGoes)
    {
        for (auto tool : { "Xvfb", "openbox", "ffmpeg" })
            ASSERT_TRUE(testing::tool_available(tool));
        testing::XServer server(1024, 768, { { "A", 0, 0, 1024, 768 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        server.set_root_colour(0x000000);
        Display* d = server.display();
        Window window = server.open_window(200, 150, 400, 300, 0x000000, false);
        auto client_origin = [&] {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &x, &y, &child);
            return std::pair { x, y };
        };
        auto [wx, wy] = client_origin();
        OverlayRecorder rig(server, { .include_cursor = false, .click_ripple = true, .color = "#ff0000", .size = 20 });
        auto& recorder = rig.recorder;
        auto click = [&](int x, int y) {
            XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(100ms);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XSync(d, False);
            std::this_thread::sleep_for(700ms);
        };
        // Another program's window over the recorded one's right half.
        server.open_window(wx + 250, wy + 50, 200, 200, 0x000000, false);
        auto started = recorder.start({ .region = platform::ScreenRect { wx, wy, 400, 300 }, .window = std::uint64_t(window) });
        ASSERT_TRUE(started) << started.error();
        std::this_thread::sleep_for(500ms);
        // The other window first: a click on the recorded one raises it.
        click(wx + 330, wy + 100);
        click(wx + 100, wy + 100);
        XMoveWindow(d, window, 450, 350);
        XSync(d, False);
        ASSERT_TRUE(server.wait_for([&] { return client_origin().first != wx; }));
        std::this_thread::sleep_for(300ms);
        auto [mx, my] = client_origin();
        click(mx + 300, my + 200);
        // Half as large: the window's frame sits unscaled in the middle of
        // the video, so its (100, 75) is the video's (200, 150).
        XResizeWindow(d, window, 200, 150);
        XSync(d, False);
        ASSERT_TRUE(server.wait_for([&] {
            XWindowAttributes attributes {};
            return XGetWindowAttributes(d, window, &attributes) && attributes.width == 200;
        }));
        std::this_thread::sleep_for(300ms);
        auto [sx, sy] = client_origin();
        click(sx + 100, sy + 75);
        auto stopped = recorder.stop();
        ASSERT_TRUE(stopped) << stopped.error();

        auto frames = decoded_frames(*stopped, 400, 300);
        ASSERT_GT(frames.size(), 10u);
        EXPECT_GE(frames_showing(frames, 400, 300, { 100, 100, 8, 50, red }), 3) << "of " << frames.size();
        EXPECT_GE(frames_showing(frames, 400, 300, { 300, 200, 8, 50, red }), 3) << "of " << frames.size();
        EXPECT_GE(frames_showing(frames, 400, 300, { 200, 150, 8, 50, red }), 3) << "of " << frames.size();
        EXPECT_EQ(frames_showing(frames, 400, 300, { 330, 100, 0, 50, red }), 0) << "of " << frames.size();
    }

    // The program as a user runs it: the settings page's keys in its
    // settings file, a recording started and stopped by its commands, a
    // click and a key in between.
    TEST(RecordingOverlaysX11, TheProgramDrawsTheClickTheCursorAndTheKeyIntoItsRecording)
    {
        for (auto tool : { "Xvfb", "ffmpeg", "curl" })
            ASSERT_TRUE(testing::tool_available(tool));
        testing::XServer server(1280, 720, { { "A", 0, 0, 1280, 720 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        server.set_root_colour(0x000000);
        testing::ScratchFolder home;
        auto data = home.path() / "data" / "com.quenlow.orvane";
        auto shots = home.path() / "shots";
        std::filesystem::create_directories(data);
        std::filesystem::create_directories(shots);
        nlohmann::json record = { { "save_dir", shots.string() }, { "video_click_ripple", true },
            { "video_pointer_color", "#FF0000" }, { "video_pointer_size", 30 }, { "video_include_cursor", true },
            { "video_keystroke_mode", "shortcuts" }, { "video_capture_audio", "none" }, { "video_format", "mp4" } };
        std::ofstream(data / "settings.json") << record.dump();
        Display* d = server.display();
        auto pointer = [&](int x, int y) {
            XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
            XSync(d, False);
        };
        pointer(1100, 600);

        testing::Program program(server.name(), home.path());
        ASSERT_TRUE(program.ok());
        ASSERT_TRUE(testing::started(program)) << program.errors();
        // The main window out of the picture's corner the test clicks in.
        ASSERT_EQ(program.call("hide_main_to_tray", "{}"), "200 null");
        auto started = program.call("video_start", "{}");
        ASSERT_TRUE(started.starts_with("200 ")) << started << program.errors();
        // Each step waits for the recording's own clock, which starts with
        // its first frame: a loaded machine may take seconds to get there.
        auto recorded_past = [&](std::uint64_t ms) {
            return testing::poll([&] {
                auto reply = program.call("video_status", "{}");
                auto at = reply.find("\"elapsed_ms\":");
                return at != std::string::npos && std::strtoull(reply.c_str() + at + 13, nullptr, 10) >= ms;
            }, 30s);
        };
        ASSERT_TRUE(recorded_past(800)) << program.errors();
        pointer(1000, 600);
        XTestFakeButtonEvent(d, 1, True, CurrentTime);
        XTestFakeButtonEvent(d, 1, False, CurrentTime);
        XSync(d, False);
        ASSERT_TRUE(recorded_past(1600));
        // F5 names itself even in the shortcuts mode.
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_F5), True, CurrentTime);
        XTestFakeKeyEvent(d, XKeysymToKeycode(d, XK_F5), False, CurrentTime);
        XSync(d, False);
        // Past a whole caption's life after the key, so that a key the
        // program hears late on a loaded machine still shows for a while.
        ASSERT_TRUE(recorded_past(1600 + 2 * std::uint64_t(hud::label_life.count())));
        auto stopped = program.call("video_stop", "{}");
        ASSERT_TRUE(stopped.starts_with("200 ")) << stopped << program.errors();
        auto path = nlohmann::json::parse(stopped.substr(4)).get<std::string>();

        auto frames = decoded_frames(path, 1280, 720);
        ASSERT_GT(frames.size(), 10u) << path;
        EXPECT_GE(frames_showing(frames, 1280, 720, { 1000, 600, 12, 70, red }), 5) << "of " << frames.size();
        // The cursor where the pointer was before and after the move.
        EXPECT_GE(frames_showing(frames, 1280, 720, { 1100, 600, 0, 12, white }), 3) << "of " << frames.size();
        EXPECT_GE(frames_showing(frames, 1280, 720, { 1000, 600, 0, 12, white }), 3) << "of " << frames.size();
        // The caption: white text in its box above the bottom margin.
        EXPECT_GE(frames_showing(frames, 1280, 720, { 640, 645, 0, 30, white }), 3) << "of " << frames.size();
        EXPECT_EQ(program.quit(10s), 0) << program.errors();
    }

}
}
