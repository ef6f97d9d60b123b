// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/x_server.h"
#include "needs.h"
#include "platform/freeze_window.h"

#include <X11/Xatom.h>
#include <X11/extensions/shape.h>

#include <cstring>
#include <sstream>

namespace orvane::platform {
namespace {

    using testing::stacking_index;
    using testing::top_level_of;

    constexpr std::uint32_t green = 0x00ff00;

    // A frame of four coloured quarters at (x, y); alpha 0 everywhere, which
    // the window must show as opaque.
    struct Quartered {
        std::vector<std::uint8_t> rgba;
        FreezeFrame frame;
    };
    Quartered quartered(std::int32_t x, std::int32_t y, std::uint32_t w, std::uint32_t h,
        const std::vector<std::uint32_t>& colours)
    {
        Quartered made { std::vector<std::uint8_t>(std::size_t(w) * h * 4), {} };
        for (std::uint32_t row = 0; row < h; ++row)
            for (std::uint32_t col = 0; col < w; ++col) {
                std::uint32_t c = colours[(row * 2 / h) * 2 + col * 2 / w];
                auto* p = made.rgba.data() + (std::size_t(row) * w + col) * 4;
                p[0] = c >> 16 & 0xff;
                p[1] = c >> 8 & 0xff;
                p[2] = c & 0xff;
                p[3] = 0;
            }
        made.frame = { made.rgba, x, y, w, h, "" };
        return made;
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
        // Readied for its size, the frame goes through shared memory.
        freeze.prepare(640, 200);
        auto first = quartered(0, 0, 640, 200, colours);
        ASSERT_TRUE(freeze.show(first.frame));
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

        // A second frame replaces content, place and size; memory readied for
        // another size is not used for it.
        freeze.prepare(100, 100);
        auto second = quartered(320, 0, 320, 200, { 0x111111, 0x222222, 0x333333, 0x444444 });
        ASSERT_TRUE(freeze.show(second.frame));
        ASSERT_TRUE(server.wait_for([&] { return freeze.shown() && server.pixel_at(330, 10) == 0x111111; }));
        EXPECT_EQ(server.pixel_at(10, 10), green);

        freeze.hide();
        EXPECT_TRUE(server.wait_for([&] { return !server.viewable(window); }));

        // Sessions one after another: from the second on, the frame goes
        // through the memory the last one's hide kept. Each shows its own
        // pixels as the window comes up, not the last session's.
        const std::vector<std::uint32_t> others = { 0x0a0b0c, 0x1a1b1c, 0x2a2b2c, 0x3a3b3c };
        for (const auto* round : { &others, &colours, &others }) {
            freeze.prepare(640, 200);
            auto again = quartered(0, 0, 640, 200, *round);
            ASSERT_TRUE(freeze.show(again.frame));
            ASSERT_TRUE(server.wait_for([&] { return freeze.shown() && server.viewable(window); }));
            for (int quarter = 0; quarter < 4; ++quarter)
                EXPECT_EQ(server.pixel_at(quarter % 2 ? 630 : 10, quarter / 2 ? 190 : 10), (*round)[quarter])
                    << "quarter " << quarter;
            freeze.hide();
            ASSERT_TRUE(server.wait_for([&] { return !server.viewable(window); }));
        }

        // A frame shorter than its size is refused, not painted.
        auto short_frame = quartered(0, 0, 10, 10, colours);
        short_frame.frame.rgba = short_frame.frame.rgba.first(10);
        EXPECT_FALSE(freeze.show(short_frame.frame));
    }

    // A server without shared memory (a remote display): the frame readied
    // for goes through a buffer of the window's own, and shows.
    TEST(FreezeWindowX11, WithoutSharedMemoryTheFrameStillShows)
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("xrandr"));
        testing::XServer server(200, 100, { { "only", 0, 0, 200, 100 } }, false, { "-extension", "MIT-SHM" });
        ASSERT_TRUE(server.ok()) << server.error();
        auto made = make_x11_freeze_window(server.name());
        ASSERT_TRUE(made) << made.error();
        auto& freeze = **made;
        const std::vector<std::uint32_t> colours = { 0x102030, 0xa0b0c0, 0x405060, 0xf0e0d0 };
        freeze.prepare(200, 100);
        auto frame = quartered(0, 0, 200, 100, colours);
        ASSERT_TRUE(freeze.show(frame.frame));
        ASSERT_TRUE(server.wait_for([&] { return freeze.shown(); }));
        for (int quarter = 0; quarter < 4; ++quarter)
            EXPECT_EQ(server.pixel_at(quarter % 2 ? 190 : 10, quarter / 2 ? 90 : 10), colours[quarter]) << "quarter " << quarter;
    }

    int root_children(Display* display)
    {
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n))
            return -1;
        if (children)
            XFree(children);
        return int(n);
    }

    // Asks the window manager to keep the managed `client` above the others.
    void put_in_topmost_band(Display* display, Window client)
    {
        XEvent above {};
        above.xclient.type = ClientMessage;
        above.xclient.window = client;
        above.xclient.message_type = XInternAtom(display, "_NET_WM_STATE", False);
        above.xclient.format = 32;
        above.xclient.data.l[0] = 1; // add
        above.xclient.data.l[1] = long(XInternAtom(display, "_NET_WM_STATE_ABOVE", False));
        above.xclient.data.l[3] = 1;
        XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &above);
        XSync(display, False);
    }

    TEST(FreezeWindowX11, StaysOnTopAndBelowTheOverlayWhateverTheWindowManagerRaisesAfterTheFreeze)
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("xrandr"));
        ASSERT_TRUE(testing::tool_available("openbox"));
        testing::XServer server(400, 300, { { "only", 0, 0, 400, 300 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        Display* display = server.display();
        // The frames looked at below are the window manager's, torn down in
        // its own time; a look at a gone one must not end the test.
        struct QuietXErrors {
            XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            ~QuietXErrors() { XSetErrorHandler(previous); }
        } quiet;
        // The overlay's stand-in: a managed window of this process, titled
        // as the frame names it, not yet shown when the frozen frame comes.
        const char* title = "Region Capture";
        Window overlay = server.open_window(100, 100, 120, 80, 0xff00ff, true);
        XChangeProperty(display, overlay, XInternAtom(display, "_NET_WM_NAME", False),
            XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
            reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
        // Unmapped, the window manager lets the window go in its own time:
        // until it is back on the root, a new map could land in the old
        // frame, which is then torn down under it.
        XUnmapWindow(display, overlay);
        ASSERT_TRUE(server.wait_for(
            [&] { return !server.viewable(overlay) && top_level_of(display, overlay) == overlay; }, 10000));

        auto made = make_x11_freeze_window(server.name());
        ASSERT_TRUE(made) << made.error();
        auto& freeze = **made;
        auto frame = quartered(0, 0, 400, 300, { 0x102030, 0x102030, 0x102030, 0x102030 });
        frame.frame.below_window_title = title;
        ASSERT_TRUE(freeze.show(frame.frame));
        ASSERT_TRUE(server.wait_for([&] { return freeze.shown(); }, 10000));
        Window window = static_cast<Window>(freeze.native_window());
        ASSERT_TRUE(server.wait_for([&] { return server.pixel_at(150, 130) == 0x102030; }, 10000));

        // Shown after the freeze, as a session does: the window manager puts
        // it on top of its own windows only, and the freeze must step below.
        // Each look reads the stacking afresh: the frame is the manager's.
        XMapRaised(display, overlay);
        ASSERT_TRUE(server.wait_for(
            [&] { return server.viewable(overlay) && top_level_of(display, overlay) != overlay; }, 10000));
        auto freeze_just_below = [&] {
            return stacking_index(display, window) + 1 == stacking_index(display, top_level_of(display, overlay));
        };
        EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(150, 130) == 0xff00ff; }, 10000))
            << "the frozen frame hides the overlay";
        EXPECT_TRUE(server.wait_for(freeze_just_below, 10000))
            << "freeze at " << stacking_index(display, window) << ", overlay at "
            << stacking_index(display, top_level_of(display, overlay));
        EXPECT_EQ(server.pixel_at(20, 20), 0x102030u) << "the frozen frame left the screen";

        // Raised above it by another client, the freeze steps back below the
        // overlay by itself; raised again later (the overlay's topmost band),
        // the overlay still covers the freeze.
        XRaiseWindow(display, window);
        XSync(display, False);
        EXPECT_TRUE(server.wait_for([&] { return freeze_just_below() && server.pixel_at(150, 130) == 0xff00ff; }, 10000))
            << "raised, the freeze stayed over the overlay";
        XRaiseWindow(display, overlay);
        EXPECT_TRUE(server.wait_for([&] { return freeze_just_below() && server.pixel_at(150, 130) == 0xff00ff; }, 10000));

        // A window shown while the session is live (the program's own main
        // window, late at start-up) goes on top of the normal windows, just
        // below the overlay in its topmost band: the freeze must step back
        // over it, or the frozen screen shows that window through.
        put_in_topmost_band(display, overlay);
        ASSERT_TRUE(server.wait_for(freeze_just_below, 10000));
        Window late = server.open_window(0, 0, 400, 300, 0x00ff00, true);
        EXPECT_TRUE(server.wait_for(
            [&] { return freeze_just_below() && server.pixel_at(20, 20) == 0x102030 && server.pixel_at(150, 130) == 0xff00ff; },
            10000))
            << "the late window shows over the frozen frame: " << std::hex << server.pixel_at(20, 20) << std::dec
            << ", freeze at " << stacking_index(display, window) << ", late window at "
            << stacking_index(display, top_level_of(display, late)) << ", overlay at "
            << stacking_index(display, top_level_of(display, overlay));

        // A helper window of the topmost band shown meanwhile (a window of
        // the program put up for a moment at start-up) goes over the overlay
        // even; then the overlay is hidden, the session still on: the freeze
        // must go over every window, to the very top, or they show instead
        // of the frozen screen.
        auto freeze_on_top = [&] { return stacking_index(display, window) + 1 == root_children(display); };
        Window helper = server.open_window(0, 0, 100, 100, 0x0000ff, true);
        put_in_topmost_band(display, helper);
        XUnmapWindow(display, overlay);
        XSync(display, False);
        auto frozen_shows = [&] {
            return freeze_on_top() && server.pixel_at(20, 20) == 0x102030 && server.pixel_at(150, 130) == 0x102030;
        };
        auto stacking = [&] {
            std::ostringstream out;
            out << std::hex << server.pixel_at(20, 20) << " at (20,20), " << server.pixel_at(150, 130)
                << " at (150,130)" << std::dec << "; freeze at " << stacking_index(display, window) << " of "
                << root_children(display) << ", helper at " << stacking_index(display, top_level_of(display, helper))
                << ", late window at " << stacking_index(display, top_level_of(display, late));
            return out.str();
        };
        EXPECT_TRUE(server.wait_for(frozen_shows, 10000)) << "with the overlay hidden: " << stacking();
        // Raised by their own program meanwhile, the windows go below again.
        XRaiseWindow(display, helper);
        XRaiseWindow(display, late);
        XSync(display, False);
        EXPECT_TRUE(server.wait_for(frozen_shows, 10000)) << "raised: " << stacking();
    }

}
}
