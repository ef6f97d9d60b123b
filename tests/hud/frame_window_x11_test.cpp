#include "capture/x_server.h"
#include "hud/frame_window.h"

#include <X11/extensions/XTest.h>

namespace orvane::hud {
namespace {

    constexpr std::uint32_t desk = 0x204060;
    constexpr std::uint32_t frame_red = 0xEF4444;

    class FrameOnScreen : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(server.ok()) << server.error();
            server.set_root_colour(desk);
            frame = std::make_unique<RecordingFrame>([this](auto on_pointer) {
                auto window = platform::make_x11_marker_window(std::move(on_pointer), server.name());
                return window ? std::move(*window) : nullptr;
            });
            ASSERT_NE(frame->window(), nullptr);
        }

        bool settled()
        {
            return server.wait_for([&] { return frame->window()->settled(); });
        }

        void drag(int from_x, int from_y, int to_x, int to_y)
        {
            auto* display = server.display();
            XTestFakeMotionEvent(display, -1, from_x, from_y, CurrentTime);
            XTestFakeButtonEvent(display, 1, True, CurrentTime);
            XSync(display, False);
            // Moves in steps, as a hand does; each is its own motion event.
            for (int step = 1; step <= 4; ++step)
                XTestFakeMotionEvent(display, -1, from_x + (to_x - from_x) * step / 4, from_y + (to_y - from_y) * step / 4,
                    CurrentTime);
            XTestFakeButtonEvent(display, 1, False, CurrentTime);
            XSync(display, False);
        }

        testing::XServer server { 800, 600, { { "one", 0, 0, 800, 600 } }, false };
        std::unique_ptr<RecordingFrame> frame;
    };

    TEST_F(FrameOnScreen, PlainFrameIsExactlyThreePixelsAroundTheRegionAndGoesOnHide)
    {
        frame->show_frame({ 100, 120, 200, 150 });
        ASSERT_TRUE(settled());
        ASSERT_TRUE(server.wait_for([&] { return server.pixel_at(99, 200) == frame_red; }));
        struct Probe {
            int x, y;
            std::uint32_t rgb;
        };
        for (auto p : std::initializer_list<Probe> {
                 { 96, 200, desk }, { 97, 200, frame_red }, { 99, 200, frame_red }, { 100, 200, desk }, // left side
                 { 299, 200, desk }, { 300, 200, frame_red }, { 302, 200, frame_red }, { 303, 200, desk }, // right side
                 { 150, 116, desk }, { 150, 117, frame_red }, { 150, 119, frame_red }, { 150, 120, desk }, // top
                 { 150, 269, desk }, { 150, 270, frame_red }, { 150, 272, frame_red }, { 150, 273, desk }, // bottom
                 { 97, 117, frame_red }, { 302, 272, frame_red }, { 96, 116, desk }, { 200, 195, desk }, // corners, inside
             })
            EXPECT_EQ(server.pixel_at(p.x, p.y), p.rgb) << p.x << "," << p.y;
        // Click-through: a press on the band reaches nothing of ours.
        drag(98, 200, 150, 200);
        EXPECT_FALSE(frame->take_adjusted_frame());

        frame->hide_frame();
        ASSERT_TRUE(settled());
        EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(98, 200) == desk; }));
        EXPECT_EQ(frame->frame_rect(), (platform::ScreenBox { 100, 120, 200, 150 })) << "the region is kept while hidden";
    }

    TEST_F(FrameOnScreen, AdjustableFrameTakesDragsOfItsEdgesAndBody)
    {
        const platform::ScreenBox region { 200, 150, 300, 200 };
        frame->show_frame_adjustable(region);
        ASSERT_TRUE(settled());
        // The window is (191, 141, 318 × 218); its left middle handle starts at row (218 - 14) / 2 = 102.
        ASSERT_TRUE(server.wait_for([&] { return server.pixel_at(191, 141 + 102) == frame_red; }));
        EXPECT_EQ(server.pixel_at(191 + 5, 141 + 108), 0xFFFFFFu) << "the handle's white inside";

        drag(193, 141 + 108, 243, 141 + 108);
        ASSERT_TRUE(server.wait_for([&] { return frame->take_adjusted_frame() == platform::ScreenBox { 250, 150, 250, 200 }; }))
            << "left edge dragged 50 px right";
        // The next press lands on the window at its new place: wait for the
        // server to show it there (its left middle handle), not for a guess.
        ASSERT_TRUE(server.wait_for([&] { return server.pixel_at(241, 141 + 102) == frame_red; }))
            << "the frame is drawn at its new place";

        // A press on the band away from the handles moves the region, keeping its size.
        drag(241 + 60, 148, 241 + 60 - 30, 148 + 40); // the window now starts at x 241
        ASSERT_TRUE(server.wait_for([&] { return frame->take_adjusted_frame() == platform::ScreenBox { 220, 190, 250, 200 }; }))
            << "moved by (-30, 40)";
        EXPECT_FALSE(frame->frame_drag_state());
        EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(220 - 9, 190 + 100) != desk; }))
            << "the frame is painted at the new place";

        // Back to plain: drags end and the frame lets presses through again.
        frame->show_frame({ 220, 190, 250, 200 });
        ASSERT_TRUE(settled());
        drag(218, 290, 300, 290);
        EXPECT_FALSE(frame->take_adjusted_frame());
    }

    // The standby's faint band is for a compositor to blend. Without one it
    // would show as its colour over black, a dark band around the region:
    // then the desk shows through it and presses there reach what lies
    // below; with one, it is part of the window and takes the drags.
    TEST_F(FrameOnScreen, TheFaintBandIsPartOfTheFrameOnlyWhereACompositorBlendsIt)
    {
        const platform::ScreenBox region { 200, 150, 300, 200 };
        // The window starts 9 px out: the faint band is its first 6 columns,
        // the opaque band the next 3; row 200 holds no handle.
        const int faint_x = 193, opaque_x = 198, row = 200;
        frame->show_frame_adjustable(region);
        ASSERT_TRUE(settled());
        ASSERT_TRUE(server.wait_for([&] { return server.pixel_at(opaque_x, row) == frame_red; }));
        EXPECT_EQ(server.pixel_at(faint_x, row), desk);
        drag(faint_x, row, faint_x + 20, row + 10);
        drag(opaque_x, row, opaque_x + 20, row + 10);
        EXPECT_TRUE(server.wait_for([&] { return frame->take_adjusted_frame() == platform::ScreenBox { 220, 160, 300, 200 }; }))
            << "only the press on the opaque band moved the region";

        // A compositor is whoever owns the screen's compositing selection.
        auto* display = server.display();
        Window holder = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display, XInternAtom(display, "_NET_WM_CM_S0", False), holder, CurrentTime);
        XSync(display, False);
        frame->show_frame_adjustable(region);
        ASSERT_TRUE(settled());
        // Nothing here blends it, so the band shows its own dark colour.
        EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(faint_x, row) != desk; }))
            << "the faint band is part of the window for the compositor";
        drag(faint_x, row, faint_x + 20, row + 10);
        EXPECT_TRUE(server.wait_for([&] { return frame->take_adjusted_frame() == platform::ScreenBox { 220, 160, 300, 200 }; }))
            << "a press on the faint band moves the region";
        XDestroyWindow(display, holder);
        XSync(display, False);
    }

    TEST(FrameAboveOtherWindows, StaysAboveAWindowOpenedOrRaisedOverIt)
    {
        // Without a window manager nothing keeps a later window below ours but
        // the frame itself; with one, the frame must not be a window it manages.
        for (bool window_manager : { false, true }) {
            testing::XServer server(800, 600, { { "one", 0, 0, 800, 600 } }, window_manager);
            ASSERT_TRUE(server.ok()) << server.error();
            server.set_root_colour(desk);
            RecordingFrame frame([&](auto on_pointer) {
                auto window = platform::make_x11_marker_window(std::move(on_pointer), server.name());
                return window ? std::move(*window) : nullptr;
            });
            frame.show_frame({ 100, 100, 300, 200 });
            ASSERT_TRUE(server.wait_for([&] { return frame.window()->settled() && server.pixel_at(98, 200) == frame_red; }));
            auto other = server.open_window(50, 50, 400, 400, 0x00FF00, false);
            EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(98, 200) == frame_red; }))
                << "the frame stayed under the new window, window manager " << window_manager;
            EXPECT_EQ(server.pixel_at(120, 200), 0x00FF00u) << "the region shows the window, not the frame";
            XRaiseWindow(server.display(), testing::top_level_of(server.display(), other));
            XSync(server.display(), False);
            EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(98, 200) == frame_red; })) << window_manager;
        }
    }

    TEST(RecordingFrameWithoutWindow, IgnoresEveryRequest)
    {
        RecordingFrame frame([](auto) { return std::unique_ptr<platform::MarkerWindow>(); });
        frame.show_frame({ 0, 0, 10, 10 });
        frame.show_frame_adjustable({ 0, 0, 10, 10 });
        frame.hide_frame();
        EXPECT_FALSE(frame.frame_rect());
        EXPECT_FALSE(frame.take_adjusted_frame());
    }

}
}
