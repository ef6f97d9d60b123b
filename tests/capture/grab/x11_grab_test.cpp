// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/grab/grab_housekeeping.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/screen_grab.h"

#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    constexpr std::uint32_t red = 0xff0000, blue = 0x0000ff, green = 0x00ff00, magenta = 0xff00ff;

    // The colour of pixel (x, y) of an RGBA image as 0xRRGGBB.
    std::uint32_t rgb_at(const RgbaImage& image, std::uint32_t x, std::uint32_t y)
    {
        const auto* p = image.pixels.data() + (std::size_t(y) * image.width + x) * 4;
        return (std::uint32_t(p[0]) << 16) | (std::uint32_t(p[1]) << 8) | p[2];
    }

    bool contains_colour(const RgbaImage& image, std::uint32_t colour)
    {
        for (std::uint32_t y = 0; y < image.height; ++y)
            for (std::uint32_t x = 0; x < image.width; ++x)
                if (rgb_at(image, x, y) == colour)
                    return true;
        return false;
    }

    ::testing::AssertionResult server_up(const testing::XServer& server)
    {
        if (server.ok())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << server.error();
    }

    void assert_tools(bool window_manager)
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("xrandr"));
        if (window_manager) {
            ASSERT_TRUE(testing::tool_available("openbox"));
        }
    }

    const std::vector<testing::MonitorSpec> two_monitors = { { "left", 0, 0, 320, 200 }, { "right", 320, 0, 320, 200 } };

    struct Grabs {
        explicit Grabs(const testing::XServer& server, OwnWindows own = OwnWindows::shown)
            : screen(platform::make_linux_screen_grab(server.name()))
            , grabs(*screen, platform::system_clock(), GrabLog {}, own)
        {
        }
        std::unique_ptr<platform::ScreenGrab> screen;
        ScreenGrabs grabs;
    };

    // A managed magenta window of ours on a green desktop of two monitors.
    class X11GrabOfOurWindow : public ::testing::Test {
    protected:
        void SetUp() override
        {
            assert_tools(true);
            ASSERT_TRUE(server_up(server));
            server.set_root_colour(green);
            ours = server.open_window(50, 40, 120, 80, magenta, true);
        }
        testing::XServer server { 640, 200, two_monitors, true };
        Window ours = 0;
    };

    TEST(X11Grab, WindowWeDrewHasItsExactPixels)
    {
        assert_tools(false);
        testing::XServer server(640, 200, two_monitors, false);
        ASSERT_TRUE(server_up(server));
        server.set_root_colour(green);
        const std::vector<std::uint32_t> quadrants = { 0x102030, 0xa0b0c0, 0x405060, 0xf0e0d0 };
        Window window = server.open_window(40, 30, 64, 48, 0, false, true, quadrants);
        Grabs g(server);
        auto expect_pattern = [&](const RgbaImage& image, const char* how) {
            ASSERT_EQ(image.width, 64u) << how;
            ASSERT_EQ(image.height, 48u) << how;
            for (std::uint32_t y = 0; y < 48; ++y)
                for (std::uint32_t x = 0; x < 64; ++x)
                    ASSERT_EQ(rgb_at(image, x, y), quadrants[(y / 24) * 2 + x / 32]) << how << " at " << x << "," << y;
            EXPECT_EQ(image.pixels[3], 255) << how;
        };
        ASSERT_TRUE(g.grabs.session().start());
        auto cropped = g.grabs.grab_window({ 40, 30, 64, 48 });
        ASSERT_TRUE(cropped) << cropped.error();
        expect_pattern(*cropped, "screen crop");
        // Covered by another window, the window's own pixels are still its own.
        server.open_window(60, 40, 30, 30, magenta, false, true);
        ASSERT_EQ(server.pixel_at(70, 50), magenta);
        auto own = g.screen->grab_window(window);
        ASSERT_TRUE(own) << own.error();
        auto image = image_from_frame(*own);
        ASSERT_TRUE(image);
        expect_pattern(*image, "window pixmap");
    }

    TEST(X11Grab, TwoMonitorsGiveTheUnionAndEachOne)
    {
        assert_tools(false);
        testing::XServer server(640, 200, two_monitors, false);
        ASSERT_TRUE(server_up(server));
        server.open_window(0, 0, 320, 200, red, false, true);
        server.open_window(320, 0, 320, 200, blue, false, true);
        Grabs g(server);
        auto monitors = g.screen->monitors();
        ASSERT_TRUE(monitors) << monitors.error();
        ASSERT_EQ(monitors->size(), 2u);
        EXPECT_TRUE((*monitors)[0].primary);
        for (bool safe : { false, true }) {
            g.grabs.safe_capture() = safe;
            auto whole = g.grabs.grab_desktop_composite();
            ASSERT_TRUE(whole) << whole.error();
            EXPECT_EQ(whole->width, 640u);
            EXPECT_EQ(whole->height, 200u);
            EXPECT_EQ(rgb_at(*whole, 0, 0), red) << safe;
            EXPECT_EQ(rgb_at(*whole, 319, 199), red) << safe;
            EXPECT_EQ(rgb_at(*whole, 320, 0), blue) << safe;
            EXPECT_EQ(rgb_at(*whole, 639, 199), blue) << safe;
            auto primary = g.grabs.grab_full_screen();
            ASSERT_TRUE(primary) << primary.error();
            EXPECT_EQ(primary->width, 320u);
            EXPECT_FALSE(contains_colour(*primary, blue)) << safe;
        }
        auto right = g.grabs.monitor_grabs().one_shot_grab((*monitors)[1]);
        ASSERT_TRUE(right) << right.error();
        EXPECT_EQ(right->width, 320u);
        EXPECT_EQ(rgb_at(*right, 0, 0), blue);
        EXPECT_FALSE(contains_colour(*right, red));
    }

    TEST(X11Grab, AHandedBackBufferIsFilledWholeByTheNextGrab)
    {
        assert_tools(false);
        testing::XServer server(640, 200, two_monitors, false);
        ASSERT_TRUE(server_up(server));
        server.open_window(0, 0, 320, 200, red, false, true);
        server.open_window(320, 0, 320, 200, blue, false, true);
        auto screen = platform::make_linux_screen_grab(server.name());
        struct Step {
            platform::ScreenRect rect;
            std::uint32_t left, right; // colours of the first and the last pixel
        };
        // Red grabbed into a buffer that then takes blue, a smaller grab into
        // the larger buffer, and a larger grab than any buffer handed back.
        const std::vector<Step> steps = {
            { { 0, 0, 320, 200 }, red, red },
            { { 320, 0, 320, 200 }, blue, blue },
            { { 310, 0, 20, 10 }, red, blue },
            { { 0, 0, 640, 200 }, red, blue },
        };
        const std::uint8_t* handed_back = nullptr;
        std::size_t handed_capacity = 0;
        for (const auto& [rect, left, right] : steps) {
            auto frame = screen->grab_rect(rect);
            ASSERT_TRUE(frame) << frame.error();
            auto image = image_from_frame(*frame);
            ASSERT_TRUE(image);
            ASSERT_EQ(image->width, rect.width);
            EXPECT_EQ(rgb_at(*image, 0, 0), left) << rect.x << "," << rect.width;
            EXPECT_EQ(rgb_at(*image, rect.width - 1, rect.height - 1), right) << rect.x << "," << rect.width;
            EXPECT_EQ(image->pixels[3], 255);
            if (handed_back && handed_capacity >= frame->bytes.size()) {
                EXPECT_EQ(frame->bytes.data(), handed_back) << "the handed-back buffer was not reused";
            }
            handed_back = frame->bytes.data();
            handed_capacity = frame->bytes.capacity();
            screen->recycle(std::move(frame->bytes));
        }
    }

    // A reader of the left monitor of a green desktop of two, its first
    // frame read.
    class X11MonitorReader : public ::testing::Test {
    protected:
        void SetUp() override
        {
            assert_tools(false);
            ASSERT_TRUE(server_up(server));
            server.set_root_colour(green);
            auto monitors = screen->monitors();
            ASSERT_TRUE(monitors);
            auto opened = screen->open_monitor_reader((*monitors)[0]);
            ASSERT_TRUE(opened) << opened.error();
            reader = std::move(*opened);
            auto first = reader->acquire(50ms);
            ASSERT_TRUE(first) << first.error().text;
        }
        testing::XServer server { 640, 200, two_monitors, false };
        std::unique_ptr<platform::ScreenGrab> screen = platform::make_linux_screen_grab(server.name());
        std::unique_ptr<platform::MonitorReader> reader;
    };

    TEST_F(X11MonitorReader, TellsAnUnchangedScreenFromADrawnOne)
    {
        EXPECT_EQ(reader->width(), 320u);
        auto idle = reader->acquire(50ms);
        ASSERT_FALSE(idle);
        EXPECT_EQ(idle.error().kind, platform::AcquireFailure::timeout);
        // Read as it stands without a change, by the same reader, and the
        // next acquire still waits for a change.
        auto standing = reader->read_now();
        ASSERT_TRUE(standing && *standing) << (standing ? standing->error().text : "the reader cannot read now");
        auto standing_image = image_from_frame((**standing).frame);
        ASSERT_TRUE(standing_image);
        EXPECT_EQ(rgb_at(*standing_image, 15, 15), green);
        EXPECT_FALSE(reader->acquire(50ms));
        server.open_window(10, 10, 20, 20, red, false, true);
        auto drawn = reader->acquire(500ms);
        ASSERT_TRUE(drawn) << drawn.error().text;
        EXPECT_TRUE(drawn->presented);
        auto image = image_from_frame(drawn->frame);
        ASSERT_TRUE(image);
        EXPECT_EQ(rgb_at(*image, 15, 15), red);
        EXPECT_EQ(rgb_at(*image, 5, 5), green);
    }

    // A change whose report is already in is read without a round trip to
    // the server first: a busy server answers one late, and a recording's
    // grab after it would be as late for its slot. A server held by another
    // client stands for a busy one: the pixels are asked for at once, and
    // come once it lets go.
    TEST_F(X11MonitorReader, AsksAtOnceForAChangeAlreadyReported)
    {
        Display* display = server.display();
        XGrabServer(display);
        server.open_window(10, 10, 20, 20, red, false, true);
        // The damage report is on its way to the reader's connection.
        std::this_thread::sleep_for(100ms);
        constexpr auto held = 400ms;
        std::thread letting_go([&] {
            std::this_thread::sleep_for(held);
            XUngrabServer(display);
            XSync(display, False);
        });
        const auto called = std::chrono::steady_clock::now();
        auto drawn = reader->acquire(500ms);
        letting_go.join();
        ASSERT_TRUE(drawn) << drawn.error().text;
        ASSERT_TRUE(drawn->frame.read_at);
        EXPECT_LT(*drawn->frame.read_at - called, held / 2);
        auto image = image_from_frame(drawn->frame);
        ASSERT_TRUE(image);
        EXPECT_EQ(rgb_at(*image, 15, 15), red);
    }

    TEST_F(X11GrabOfOurWindow, OurShownWindowIsAbsentFromTheGrabAndShownAgain)
    {
        Display* d = server.display();
        auto focused = [&] {
            Window focus = 0;
            int revert = 0;
            XGetInputFocus(d, &focus, &revert);
            return focus == ours;
        };
        XSetInputFocus(d, ours, RevertToParent, CurrentTime);
        ASSERT_TRUE(server.wait_for(focused));
        auto position = [&] {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates(d, ours, DefaultRootWindow(d), 0, 0, &x, &y, &child);
            return std::pair { x, y };
        };
        auto before = position();
        ASSERT_EQ(server.pixel_at(before.first + 5, before.second + 5), magenta);

        Grabs g(server, OwnWindows::hidden_while_grabbing);
        for (auto grab : { &ScreenGrabs::grab_full_screen, &ScreenGrabs::grab_desktop_composite }) {
            auto image = (g.grabs.*grab)();
            ASSERT_TRUE(image) << image.error();
            EXPECT_FALSE(contains_colour(*image, magenta));
            EXPECT_EQ(rgb_at(*image, std::uint32_t(before.first + 5), std::uint32_t(before.second + 5)), green);
            ASSERT_TRUE(server.wait_for([&] { return server.viewable(ours); }));
            EXPECT_EQ(position(), before);
            EXPECT_TRUE(server.wait_for(focused)) << "the focus is given back";
            EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(before.first + 5, before.second + 5) == magenta; }));
        }
        // A window rectangle elsewhere leaves our window where it is.
        auto elsewhere = g.grabs.grab_window({ 400, 20, 100, 100 });
        ASSERT_TRUE(elsewhere) << elsewhere.error();
        EXPECT_EQ(rgb_at(*elsewhere, 0, 0), green);
    }

    TEST_F(X11GrabOfOurWindow, AWindowBeingHiddenIsSeenOffTheScreenOnlyOnceItIsGone)
    {
        Display* d = server.display();
        int x = 0, y = 0;
        Window child = 0;
        ASSERT_TRUE(server.wait_for([&] {
            XTranslateCoordinates(d, ours, DefaultRootWindow(d), 5, 5, &x, &y, &child);
            return server.pixel_at(x, y) == magenta;
        }));
        auto screen = platform::make_linux_screen_grab(server.name());

        EXPECT_FALSE(screen->wait_off_glass(ours, 150ms)) << "a window still shown is not off the screen";
        EXPECT_FALSE(screen->wait_off_glass(0, 150ms));

        XUnmapWindow(d, ours);
        XFlush(d);
        EXPECT_TRUE(screen->wait_off_glass(ours, 3s));
        EXPECT_FALSE(server.viewable(ours));
        EXPECT_EQ(server.pixel_at(x, y), green) << "what it covered is on the screen";
    }

}
}
