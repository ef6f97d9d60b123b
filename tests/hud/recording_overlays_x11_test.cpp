#include "capture/x_server.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "../platform/fakes.h"
#include "hud/recording_overlays.h"
#include "needs.h"
#include "recorder/recorder.h"

#include <gtest/gtest.h>

#include <cstdio>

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

    TEST(RecordingOverlaysX11, AClickAKeyAndTheCursorAppearInTheRecordedFrames)
    {
        ASSERT_TRUE(testing::tool_available("ffmpeg"));
        testing::XServer server(640, 480, { { "A", 0, 0, 640, 480 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        server.set_root_colour(0x000000);
        testing::ScratchFolder scratch;
        auto screen = platform::make_linux_screen_grab(server.name());
        recorder::RecordingSettings settings { .english = true,
            .overlay = { .include_cursor = true, .click_ripple = true, .color = "#ff0000", .size = 30, .keystroke_mode = "all" } };
        auto display_name = server.name();
        recorder::Recorder recorder({
            .screen = screen.get(),
            .save_folder = [&]() -> std::expected<std::filesystem::path, std::string> { return scratch.path(); },
            .settings = [settings] { return settings; },
            .make_overlay = [display_name](const recorder::OverlayConfig& config, std::int32_t x, std::int32_t y)
                -> std::unique_ptr<recorder::FrameOverlay> {
                return overlay_state_new(config, x, y, linux_overlay_desktop(display_name));
            },
            .time_text = [] { return std::string("20250131_235959"); },
        });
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
            { 200, 200, 12, 70, [](int r, int g, int b) { return r > 100 && g < 60 && b < 60; } });
        // The cursor: the display's default cursor has white in it, next to the pointer.
        int cursor = frames_showing(frames, 640, 480, { 200, 200, 0, 12, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; } });
        // The caption: white text low in the middle of the black screen.
        int captioned = frames_showing(frames, 640, 480, { 320, 480 - 30 - 20, 0, 40, [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; } });
        EXPECT_GE(rippled, 5) << "of " << frames.size();
        EXPECT_GE(cursor, int(frames.size()) - 2) << "of " << frames.size();
        EXPECT_GE(captioned, 5) << "of " << frames.size();
        // Nothing red far from the click, nothing white far from the pointer and the caption.
        EXPECT_EQ(frames_showing(frames, 640, 480, { 500, 120, 0, 60, [](int r, int g, int b) { return r > 60 || g > 60 || b > 60; } }), 0);
    }

}
}
