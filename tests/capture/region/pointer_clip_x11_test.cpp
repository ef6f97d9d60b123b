// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/region/element_rects.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/pointer_confine.h"
#include "platform/window_stack.h"

#include <X11/extensions/XTest.h>
#include <unistd.h>

namespace orvane::capture {
namespace {

    using platform::ScreenEdges;

    const std::vector<testing::MonitorSpec> two_monitors = { { "left", 0, 0, 320, 240 }, { "right", 320, 0, 320, 240 } };

    ::testing::AssertionResult server_up(const testing::XServer& server)
    {
        if (server.ok())
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << server.error();
    }

    struct Position {
        int x = 0, y = 0;
        bool operator==(const Position&) const = default;
    };

    std::ostream& operator<<(std::ostream& out, const Position& p) { return out << "(" << p.x << ", " << p.y << ")"; }

    Position pointer_at(Display* display)
    {
        Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
        return { x, y };
    }

    void warp(Display* display, int x, int y)
    {
        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, x, y);
        XSync(display, False);
    }

    // Moves the pointer as a mouse does, in small relative steps.
    Position push(Display* display, int dx, int dy)
    {
        for (int i = 0; i < 10; ++i) {
            XTestFakeRelativeMotionEvent(display, dx / 10, dy / 10, 0);
            XSync(display, False);
        }
        return pointer_at(display);
    }

    // Two monitors side by side, no window manager, and a pointer holder on
    // a connection of its own, as the application has.
    class PointerConfineX11 : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(testing::tool_available("Xvfb"));
            ASSERT_TRUE(server_up(server));
            d = server.display();
            confine = platform::make_linux_pointer_confine(server.name());
        }
        testing::XServer server { 640, 240, two_monitors, false };
        Display* d = nullptr;
        std::unique_ptr<platform::PointerConfine> confine;
    };

    TEST_F(PointerConfineX11, ThePointerCannotLeaveTheRectangleUntilReleased)
    {

        // Across the border of the two monitors.
        const ScreenEdges box { 250, 50, 400, 150 };
        warp(d, 300, 100);
        ASSERT_TRUE(confine->confine(box));
        EXPECT_EQ(confine->current(), box);
        EXPECT_EQ(push(d, 300, 0), (Position { 399, 100 }));
        EXPECT_EQ(push(d, 0, 200), (Position { 399, 149 }));
        EXPECT_EQ(push(d, -400, 0), (Position { 250, 149 }));
        EXPECT_EQ(push(d, 0, -200), (Position { 250, 50 }));

        confine->release();
        EXPECT_FALSE(confine->current());
        EXPECT_EQ(push(d, -100, -40), (Position { 150, 10 }));
    }

    TEST_F(PointerConfineX11, APointerOutsideIsBroughtInAndAReplacedClipNoLongerHolds)
    {
        warp(d, 600, 200);
        ASSERT_TRUE(confine->confine({ 10, 10, 110, 60 }));
        EXPECT_EQ(pointer_at(d), (Position { 109, 59 }));
        ASSERT_TRUE(confine->confine({ 200, 100, 300, 200 }));
        EXPECT_EQ(pointer_at(d), (Position { 200, 100 }));
        EXPECT_EQ(push(d, -100, 0), (Position { 200, 100 }));
        EXPECT_EQ(push(d, 90, 90), (Position { 290, 190 }));
        EXPECT_FALSE(confine->confine({ 10, 10, 10, 60 })) << "an empty rectangle";
    }

    TEST_F(PointerConfineX11, ThePointerIsFreeOnceTheHoldingConnectionIsGone)
    {
        warp(d, 100, 100);
        ASSERT_TRUE(confine->confine({ 50, 50, 150, 150 }));
        EXPECT_EQ(push(d, 200, 0), (Position { 149, 100 }));
        // What a crash of the process does to the clip.
        confine.reset();
        EXPECT_EQ(push(d, 200, 0), (Position { 349, 100 }));
    }

    TEST(WindowStackX11, ListsTopmostFirstWithFramesAndLooksThroughOurOwn)
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("openbox"));
        testing::XServer server(640, 240, two_monitors, true);
        ASSERT_TRUE(server_up(server));
        Window other = server.open_window(40, 40, 200, 120, 0xff0000, false);
        Window own = server.open_window(80, 60, 200, 120, 0x0000ff, true);
        auto stack = platform::make_linux_window_stack(server.name());
        auto windows = stack->top_windows();
        ASSERT_TRUE(windows) << windows.error();
        ASSERT_GE(windows->size(), 2u);
        EXPECT_EQ((*windows)[0].id, own);
        EXPECT_TRUE((*windows)[0].own);
        EXPECT_EQ((*windows)[1].id, other);
        EXPECT_FALSE((*windows)[1].own);
        const auto& w = (*windows)[1];
        EXPECT_TRUE(w.shown);
        EXPECT_EQ(w.client.width(), 200);
        EXPECT_EQ(w.client.height(), 120);
        // openbox draws a title bar above the client.
        EXPECT_LT(w.frame.top, w.client.top);
        EXPECT_LE(w.frame.left, w.client.left);

        RegionSeams seams(nullptr);
        seams.set_capture_area([] { return std::optional(platform::ScreenRect { 0, 0, 640, 240 }); });
        ElementLookup lookup { *stack, nullptr, seams };
        auto rects = element_rects_at(lookup, w.client.left + 100, w.client.top + 60);
        EXPECT_EQ(rects, (std::vector<ElementRect> { { w.frame.left, w.frame.top, w.frame.width(), w.frame.height() } }));
        EXPECT_TRUE(element_rects_at(lookup, 630, 230).empty());
    }

}
}
