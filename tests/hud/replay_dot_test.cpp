#include "hud/replay_dot.h"
#include "hud/frame_pixels.h"

#include <array>
#include <gtest/gtest.h>

namespace orvane::hud {
namespace {

    using testing::pixel;

    TEST(ReplayDot, RedInsideWhiteRingTransparentCorners)
    {
        auto dot = paint_replay_dot(18);
        ASSERT_EQ(dot.width, 18u);
        ASSERT_EQ(dot.height, 18u);
        EXPECT_EQ(pixel(dot, 9, 9), (std::array<int, 4> { 239, 68, 68, 255 })) << "the centre is #EF4444";
        EXPECT_EQ(pixel(dot, 0, 0), (std::array<int, 4> { 0, 0, 0, 0 })) << "a corner stays transparent";
        // On the ring (about 2.2 px wide), one pixel in from the left edge at mid height: white.
        EXPECT_EQ(pixel(dot, 1, 9), (std::array<int, 4> { 255, 255, 255, 255 }));
        // The outermost column is only partly covered: anti-aliased, premultiplied (no channel above alpha).
        auto edge = pixel(dot, 0, 9);
        EXPECT_GT(edge[3], 0);
        EXPECT_LT(edge[3], 255);
        EXPECT_LE(edge[0], edge[3]);
        // Symmetric about the centre.
        for (int y = 0; y < 18; ++y)
            for (int x = 0; x < 18; ++x)
                ASSERT_EQ(pixel(dot, x, y), pixel(dot, 17 - x, 17 - y)) << x << "," << y;
    }

    TEST(ReplayDot, TinySizesGiveOnePixel)
    {
        for (int size : { -3, 0, 1 }) {
            auto dot = paint_replay_dot(size);
            EXPECT_EQ(dot.width, 1u) << size;
            EXPECT_EQ(dot.height, 1u) << size;
        }
    }

    TEST(ReplayDot, WithoutAWindowRequestsDoNothing)
    {
        ReplayDot dot([] { return std::unique_ptr<platform::MarkerWindow>(); });
        dot.show_replay_dot(10, 10, 18);
        dot.hide_replay_dot();
        EXPECT_EQ(dot.window(), nullptr);
    }

}
}
