#include "hud/border_frame.h"
#include "hud/frame_pixels.h"

#include <array>
#include <gtest/gtest.h>

namespace orvane::hud {
namespace {

    using testing::pixel;

    constexpr std::array<int, 4> red { 0xEF, 0x44, 0x44, 255 };
    constexpr std::array<int, 4> faint { 7, 2, 2, 8 };
    constexpr std::array<int, 4> white { 255, 255, 255, 255 };
    constexpr std::array<int, 4> clear { 0, 0, 0, 0 };

    TEST(BorderFrame, TheWindowLiesJustOutsideTheRegion)
    {
        EXPECT_EQ(frame_window_rect({ 0, 0, 1920, 1080 }, FrameMode::plain), (platform::ScreenBox { -3, -3, 1926, 1086 }));
        EXPECT_EQ(frame_window_rect({ 0, 0, 1920, 1080 }, FrameMode::adjustable), (platform::ScreenBox { -9, -9, 1938, 1098 }));
        EXPECT_EQ(frame_window_rect({ 100, 50, 10, 4 }, FrameMode::plain), (platform::ScreenBox { 97, 47, 16, 10 }));
    }

    TEST(BorderFrame, PlainFramePaintsAThreePixelOpaqueBandOnly)
    {
        auto image = paint_frame(40, 30, FrameMode::plain);
        ASSERT_EQ(image.width, 40u);
        ASSERT_EQ(image.height, 30u);
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 40; ++x) {
                int d = std::min({ x, y, 39 - x, 29 - y });
                ASSERT_EQ(pixel(image, x, y), d < 3 ? red : clear) << x << "," << y;
            }
    }

    TEST(BorderFrame, AdjustableFrameHasFaintGrabBandRedBandAndHandles)
    {
        auto image = paint_frame(100, 80, FrameMode::adjustable);
        // Along the middle of a long stretch between handles: faint for 6 px, then red for 3, then clear.
        const int y = 30; // left edge, away from the corner and middle handles (rows 33..46)
        for (int x = 0; x < 6; ++x)
            EXPECT_EQ(pixel(image, x + 14, 2), faint) << "top band at " << x + 14; // inside the top faint band
        EXPECT_EQ(pixel(image, 20, 5), faint);
        EXPECT_EQ(pixel(image, 20, 6), red);
        EXPECT_EQ(pixel(image, 20, 8), red);
        EXPECT_EQ(pixel(image, 20, 9), clear);
        EXPECT_EQ(pixel(image, 0, y), faint);
        EXPECT_EQ(pixel(image, 7, y), red);
        EXPECT_EQ(pixel(image, 9, y), clear);
        // Handles: a = 86, b = 66; corners, the edges' middles (43, 33): rim red, inside white.
        struct Handle {
            int left, top;
        };
        for (auto h : { Handle { 0, 0 }, Handle { 86, 0 }, Handle { 0, 66 }, Handle { 86, 66 }, Handle { 43, 0 },
                 Handle { 43, 66 }, Handle { 0, 33 }, Handle { 86, 33 } }) {
            EXPECT_EQ(pixel(image, h.left, h.top), red) << h.left << "," << h.top;
            EXPECT_EQ(pixel(image, h.left + 1, h.top + 13), red);
            EXPECT_EQ(pixel(image, h.left + 2, h.top + 2), white);
            EXPECT_EQ(pixel(image, h.left + 11, h.top + 11), white);
            EXPECT_EQ(pixel(image, h.left + 12, h.top + 7), red);
        }
        EXPECT_EQ(pixel(image, 50, 40), clear);
    }

    TEST(BorderFrame, EmptySizesPaintNothing)
    {
        EXPECT_TRUE(paint_frame(0, 10, FrameMode::plain).pixels.empty());
        EXPECT_TRUE(paint_frame(10, -4, FrameMode::adjustable).pixels.empty());
    }

    TEST(BorderFrame, PressZonesPickTheHandleOrAMove)
    {
        struct Case {
            int x, y;
            DragMode mode;
        };
        // A 200 × 100 window: middle handles start at (93, 0) / (0, 43).
        for (auto c : std::initializer_list<Case> {
                 { 0, 0, DragMode::top_left },
                 { 199, 0, DragMode::top_right },
                 { 5, 99, DragMode::bottom_left },
                 { 190, 90, DragMode::bottom_right },
                 { 93, 3, DragMode::top },
                 { 106, 95, DragMode::bottom },
                 { 2, 43, DragMode::left },
                 { 197, 56, DragMode::right },
                 { 60, 2, DragMode::move }, // the top band away from a handle
                 { 100, 50, DragMode::move },
                 { 92, 3, DragMode::move },
             })
            EXPECT_EQ(drag_mode_at(c.x, c.y, 200, 100), c.mode) << c.x << "," << c.y;
    }

    TEST(BorderFrame, DragsMoveOrResizeWithinTheMinimumSide)
    {
        const platform::ScreenBox press { 100, 100, 200, 150 };
        struct Case {
            const char* what;
            DragMode mode;
            int dx, dy;
            platform::ScreenBox expected;
        };
        for (auto c : std::initializer_list<Case> {
                 { "a move keeps the size", DragMode::move, -40, 25, { 60, 125, 200, 150 } },
                 { "left edge out", DragMode::left, -30, 0, { 70, 100, 230, 150 } },
                 { "left edge stops 32 px before the right", DragMode::left, 500, 0, { 268, 100, 32, 150 } },
                 { "right edge in keeps 32 px", DragMode::right, -400, 0, { 100, 100, 32, 150 } },
                 { "top edge stops 32 px before the bottom", DragMode::top, 0, 999, { 100, 218, 200, 32 } },
                 { "bottom-right corner", DragMode::bottom_right, 10, 20, { 100, 100, 210, 170 } },
                 { "top-left corner", DragMode::top_left, 10, -20, { 110, 80, 190, 170 } },
                 { "no drag changes nothing", DragMode::none, 50, 50, press },
             })
            EXPECT_EQ(dragged_region(c.mode, press, c.dx, c.dy), c.expected) << c.what;
    }

}
}
