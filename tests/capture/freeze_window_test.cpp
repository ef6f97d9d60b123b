// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/x_server.h"
#include "needs.h"
#include "platform/freeze_window.h"

#include <X11/extensions/shape.h>

namespace orvane::platform {
namespace {

    constexpr std::uint32_t green = 0x00ff00;

    // A frame of four coloured quarters; alpha 0 everywhere, which the window
    // must show as opaque.
    FreezeFrame quartered(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
        const std::vector<std::uint32_t>& colours)
    {
        FreezeFrame frame { std::vector<std::uint8_t>(std::size_t(w) * h * 4), x, y, w, h, "" };
        for (std::uint32_t row = 0; row < h; ++row)
            for (std::uint32_t col = 0; col < w; ++col) {
                std::uint32_t c = colours[(row * 2 / h) * 2 + col * 2 / w];
                auto* p = frame.rgba.data() + (std::size_t(row) * w + col) * 4;
                p[0] = c >> 16 & 0xff;
                p[1] = c >> 8 & 0xff;
                p[2] = c & 0xff;
                p[3] = 0;
            }
        return frame;
    }

    int input_rectangles(Display* display, Window window)
    {
        int count = -1, ordering = 0;
        XRectangle* rects = XShapeGetRectangles(display, window, ShapeInput, &count, &ordering);
        if (rects)
            XFree(rects);
        return count;
    }

    TEST(FreezeWindowX11, ShowsTheFrameAcrossBothMonitorsClickThroughAndHides)
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("xrandr"));
        ASSERT_TRUE(testing::tool_available("openbox"));
        testing::XServer server(640, 200, { { "left", 0, 0, 320, 200 }, { "right", 320, 0, 320, 200 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        server.set_root_colour(green);
        // A window of another program that the frozen image covers.
        server.open_window(300, 40, 80, 80, 0x123456, false);

        auto made = make_x11_freeze_window(server.name());
        ASSERT_TRUE(made) << made.error();
        auto& freeze = **made;
        const std::vector<std::uint32_t> colours = { 0x102030, 0xa0b0c0, 0x405060, 0xf0e0d0 };
        ASSERT_TRUE(freeze.show(quartered(0, 0, 640, 200, colours)));
        ASSERT_TRUE(server.wait_for([&] { return freeze.shown(); }));
        Window window = static_cast<Window>(freeze.native_window());
        ASSERT_TRUE(server.wait_for([&] { return server.viewable(window); }));

        struct Probe {
            int x, y;
            std::uint32_t colour;
        } probes[] = { { 10, 10, colours[0] }, { 630, 10, colours[1] }, { 10, 190, colours[2] },
            { 630, 190, colours[3] }, { 330, 60, colours[1] }, { 310, 60, colours[0] } };
        for (const auto& p : probes)
            EXPECT_EQ(server.pixel_at(p.x, p.y), p.colour) << p.x << "," << p.y;
        EXPECT_EQ(input_rectangles(server.display(), window), 0);

        // A second frame replaces content, place and size.
        ASSERT_TRUE(freeze.show(quartered(320, 0, 320, 200, { 0x111111, 0x222222, 0x333333, 0x444444 })));
        ASSERT_TRUE(server.wait_for([&] { return freeze.shown() && server.pixel_at(330, 10) == 0x111111; }));
        EXPECT_EQ(server.pixel_at(10, 10), green);

        freeze.hide();
        EXPECT_TRUE(server.wait_for([&] { return !server.viewable(window); }));

        // A frame shorter than its size is refused, not painted.
        FreezeFrame short_frame = quartered(0, 0, 10, 10, colours);
        short_frame.rgba.resize(10);
        EXPECT_FALSE(freeze.show(std::move(short_frame)));
    }

}
}
