// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/delivery/no_selection.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/image_codec.h"

#include "save_support.h"
#include "pictures.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <thread>

namespace orvane::capture {
namespace {

    namespace fs = std::filesystem;

    constexpr std::uint32_t green = 0x00ff00, red = 0xff0000, blue = 0x0000ff, orange = 0xff8000;

    std::uint32_t rgb_at(const pixels::RgbaImage& image, std::uint32_t x, std::uint32_t y)
    {
        const auto* p = reinterpret_cast<const std::uint8_t*>(image.pixels.data()) + (std::size_t(y) * image.width + x) * 4;
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }

    // A real screen, grabs and a save folder; PNG files so pixels compare exactly.
    struct Desk {
        testing::XServer server;
        std::unique_ptr<platform::ScreenGrab> screen;
        std::unique_ptr<platform::DesktopWindows> desktop;
        std::shared_ptr<ScreenGrabs> grabs;
        testing::ScratchPlatform platform;
        settings::AppSettings record;
        CaptureHints hints;
        std::atomic<std::uint64_t> source = 0;
        std::vector<std::string> lines;
        std::mutex mutex;

        Desk(int width, int height, std::vector<testing::MonitorSpec> monitors)
            : server(width, height, monitors, true)
        {
            screen = platform::make_linux_screen_grab(server.name());
            desktop = platform::make_linux_desktop_windows(server.name());
            grabs = std::make_shared<ScreenGrabs>(*screen, platform::system_clock(), GrabLog {}, OwnWindows::shown);
            record.save_dir = platform.root() / "shots";
            record.image_format = "png";
            record.feedback_sound = false;
            record.auto_clipboard = false;
        }

        std::shared_ptr<NoSelectionContext> context()
        {
            auto delivery = std::make_shared<DeliveryContext>();
            delivery->save = testing::scratch_save_context(platform, record);
            delivery->hints = &hints;
            delivery->source_window = &source;
            auto c = std::make_shared<NoSelectionContext>();
            c->screen = screen.get();
            c->grabs = grabs.get();
            c->desktop = desktop.get();
            c->clock = &platform::system_clock();
            c->delivery = delivery;
            c->seams.remember_last_region = [this](const settings::Region& region) { record.last_region = region; };
            c->seams.log_line = [this](std::string_view line) {
                std::lock_guard lock(mutex);
                lines.emplace_back(line);
            };
            return c;
        }

        pixels::RgbaImage decode(const fs::path& path)
        {
            auto image = orvane::testing::decode_picture(path);
            EXPECT_TRUE(image) << image.error();
            return image ? *image : pixels::RgbaImage {};
        }

        // The screen's pixels of a rectangle through a plain root-window read.
        std::vector<std::uint32_t> root_pixels(int x, int y, int width, int height)
        {
            XImage* image = XGetImage(server.display(), DefaultRootWindow(server.display()), x, y,
                unsigned(width), unsigned(height), AllPlanes, ZPixmap);
            std::vector<std::uint32_t> pixels;
            for (int row = 0; image && row < height; ++row)
                for (int column = 0; column < width; ++column)
                    pixels.push_back(std::uint32_t(XGetPixel(image, column, row)) & 0xffffff);
            if (image)
                XDestroyImage(image);
            return pixels;
        }
    };

    void expect_matches_root(Desk& desk, const pixels::RgbaImage& image, int x, int y)
    {
        auto root = desk.root_pixels(x, y, int(image.width), int(image.height));
        ASSERT_EQ(root.size(), std::size_t(image.width) * image.height);
        std::size_t differing = 0;
        for (std::uint32_t row = 0; row < image.height; ++row)
            for (std::uint32_t column = 0; column < image.width; ++column)
                differing += rgb_at(image, column, row) != root[row * image.width + column];
        EXPECT_EQ(differing, 0u);
    }

    void assert_tools()
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("xrandr"));
        ASSERT_TRUE(testing::tool_available("openbox"));
    }

    TEST(NoSelectionX11, ActiveWindowHasItsPixelsAndNothingBeyondItsFrame)
    {
        assert_tools();
        Desk desk(640, 400, { { "only", 0, 0, 640, 400 } });
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(green);
        Display* d = desk.server.display();
        Window window = desk.server.open_window(100, 80, 200, 120, red, false);
        // Ask the window manager to make it the active window.
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(d, "_NET_ACTIVE_WINDOW", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = 2;
        XSendEvent(d, DefaultRootWindow(d), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
        XFlush(d);
        ASSERT_TRUE(desk.server.wait_for([&] { return desk.desktop->active_window() == window; }));
        auto bounds = desk.desktop->frame_bounds(window);
        ASSERT_TRUE(bounds);
        int client_x = 0, client_y = 0;
        Window child = 0;
        XTranslateCoordinates(d, window, DefaultRootWindow(d), 0, 0, &client_x, &client_y, &child);
        // openbox draws a title bar: the frame is larger than the window.
        EXPECT_GT(bounds->height, 120u);
        EXPECT_LT(bounds->y, client_y);

        auto saved = capture_active_window(*desk.context());
        ASSERT_TRUE(saved) << saved.error();
        auto image = desk.decode(*saved);
        ASSERT_EQ(image.width, bounds->width);
        ASSERT_EQ(image.height, bounds->height);
        // The window's own area, where the frame puts it.
        std::uint32_t left = std::uint32_t(client_x - bounds->x), top = std::uint32_t(client_y - bounds->y);
        for (std::uint32_t y = 0; y < 120; y += 7)
            for (std::uint32_t x = 0; x < 200; x += 7)
                ASSERT_EQ(rgb_at(image, left + x, top + y), red) << x << "," << y;
        // Not one pixel of the desktop around the frame.
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x)
                ASSERT_NE(rgb_at(image, x, y), green) << x << "," << y;
        expect_matches_root(desk, image, bounds->x, bounds->y);
        ASSERT_TRUE(desk.record.last_region);
        EXPECT_EQ(*desk.record.last_region,
            (settings::Region { std::uint32_t(bounds->x), std::uint32_t(bounds->y), bounds->width, bounds->height }));
        EXPECT_EQ(desk.hints.hint_generation(), 1u);
    }

    TEST(NoSelectionX11, FullScreenFromTheAppWritesThePointersMonitor)
    {
        assert_tools();
        Desk desk(640, 200, { { "left", 0, 0, 320, 200 }, { "right", 320, 0, 320, 200 } });
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.set_root_colour(green);
        desk.server.open_window(20, 20, 100, 60, orange, false, true);
        desk.server.open_window(400, 50, 80, 80, blue, false, true);
        Display* d = desk.server.display();
        const struct {
            int pointer_x;
            int monitor_x;
        } cases[] = { { 10, 0 }, { 500, 320 } };
        for (const auto& c : cases) {
            XWarpPointer(d, 0, DefaultRootWindow(d), 0, 0, 0, 0, c.pointer_x, 100);
            XSync(d, False);
            fs::remove_all(*desk.record.save_dir);
            ASSERT_TRUE(capture_full_screen_from_app(desk.context()));
            std::optional<fs::path> written;
            for (int i = 0; i < 500 && !written; ++i) {
                std::error_code error;
                for (const auto& entry : fs::directory_iterator(*desk.record.save_dir, error))
                    if (entry.path().extension() == ".png")
                        written = entry.path();
                if (!written)
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ASSERT_TRUE(written) << "pointer at " << c.pointer_x;
            // The file appears whole or not at all: it is renamed into place.
            auto image = desk.decode(*written);
            ASSERT_EQ(image.width, 320u);
            ASSERT_EQ(image.height, 200u);
            expect_matches_root(desk, image, c.monitor_x, 0);
            EXPECT_EQ(rgb_at(image, c.monitor_x == 0 ? 30 : 90, 60), c.monitor_x == 0 ? orange : blue);
        }
    }

}
}
