#include "input/desktop/cursor_warps.h"

#include "capture/x_server.h"

#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orvane::input {
namespace {

    // A pointer that remembers where it was sent; `readable` false: it cannot be read.
    class FakePointer final : public platform::PointerWarp {
    public:
        platform::DesktopPoint at { 100, 100 };
        bool readable = true;
        int reads = 0, moves = 0;
        std::optional<platform::DesktopPoint> position() override
        {
            ++reads;
            return readable ? std::optional(at) : std::nullopt;
        }
        void move_to(platform::DesktopPoint point) override
        {
            ++moves;
            at = point;
        }
        std::optional<platform::DesktopPoint> client_origin(std::uint64_t) override { return std::nullopt; }
    };

    // Answers whatever `main` holds at the call.
    struct FixedGauge : MainWindowGauge {
        std::optional<MainWindowMetrics>& main;
        explicit FixedGauge(std::optional<MainWindowMetrics>& m)
            : main(m)
        {
        }
        std::optional<MainWindowMetrics> main_window() override { return main; }
    };

    TEST(CursorWarps, ScreenCoordinatesRoundHalfAwayFromZeroAndSaturate)
    {
        constexpr auto max = std::numeric_limits<std::int32_t>::max();
        constexpr auto min = std::numeric_limits<std::int32_t>::min();
        const std::pair<double, std::int32_t> cases[] = { { 1.5, 2 }, { -1.5, -2 }, { 2.4999, 2 }, { -0.5, -1 },
            { 1e12, max }, { -1e12, min }, { std::nan(""), 0 } };
        for (auto [value, expected] : cases)
            EXPECT_EQ(screen_coordinate(value), expected) << value;
    }

    TEST(CursorWarps, EachUnitLandsWhereAsked)
    {
        FakePointer pointer;
        std::optional<MainWindowMetrics> main = MainWindowMetrics { .scale = 1.5, .client_x = 40, .client_y = 30 };
        CursorWarps warps({ .pointer = pointer, .gauge = std::make_shared<FixedGauge>(main) });

        ASSERT_TRUE(warps.warp_by(10, -10));
        EXPECT_EQ(pointer.at.x, 115);
        EXPECT_EQ(pointer.at.y, 85);
        ASSERT_TRUE(warps.warp_by(1, -1)); // 1.5 rounds to 2 each way
        EXPECT_EQ(pointer.at.x, 117);
        EXPECT_EQ(pointer.at.y, 83);
        ASSERT_TRUE(warps.warp_by_phys(-17, 7));
        EXPECT_EQ(pointer.at.x, 100);
        EXPECT_EQ(pointer.at.y, 90);
        ASSERT_TRUE(warps.warp_client(100, 20));
        EXPECT_EQ(pointer.at.x, 190);
        EXPECT_EQ(pointer.at.y, 60);
        ASSERT_TRUE(warps.warp_client(0.3, 0.3)); // the sum is rounded: 40.45 and 30.45
        EXPECT_EQ(pointer.at.x, 40);
        EXPECT_EQ(pointer.at.y, 30);
        ASSERT_TRUE(warps.warp_client(2e9, -2e9)); // beyond 32 bits: clamped, not failed
        EXPECT_EQ(pointer.at.x, std::numeric_limits<std::int32_t>::max());
        EXPECT_EQ(pointer.at.y, std::numeric_limits<std::int32_t>::min());

        // Without the main window the delta is unscaled, and the client point has no origin.
        main.reset();
        pointer.at = { 100, 100 };
        ASSERT_TRUE(warps.warp_by(1, 1));
        EXPECT_EQ(pointer.at.x, 101);
        EXPECT_EQ(warps.warp_client(std::nan(""), 0).error(), "main window not available");
    }

    TEST(CursorWarps, RefusalsAndStillMovesTouchNothing)
    {
        FakePointer pointer;
        std::optional<MainWindowMetrics> main = MainWindowMetrics {};
        CursorWarps warps({ .pointer = pointer, .gauge = std::make_shared<FixedGauge>(main) });
        EXPECT_TRUE(warps.warp_by(0, 0));
        EXPECT_TRUE(warps.warp_by_phys(0, 0));
        EXPECT_EQ(pointer.reads, 0);
        EXPECT_EQ(warps.warp_by(std::nan(""), 0).error(), "non-finite delta");
        EXPECT_EQ(warps.warp_by(0, INFINITY).error(), "non-finite delta");
        EXPECT_EQ(warps.warp_client(0, -INFINITY).error(), "non-finite coordinate");
        pointer.readable = false;
        EXPECT_EQ(warps.warp_by(1, 0).error(), "cursor position unavailable");
        EXPECT_EQ(warps.warp_by_phys(0, 1).error(), "cursor position unavailable");
        EXPECT_EQ(pointer.moves, 0);
    }

    TEST(CursorWarpsOnX, ThePointerLandsWhereAskedAndClientOriginsAreRead)
    {
        ASSERT_TRUE(testing::own_display());
        auto pointer = platform::make_linux_pointer_warp();
        ASSERT_TRUE(pointer);
        for (platform::DesktopPoint target : { platform::DesktopPoint { 10, 20 }, { 1919, 1079 }, { 640, 480 } }) {
            pointer->move_to(target);
            auto at = pointer->position();
            ASSERT_TRUE(at);
            EXPECT_EQ(at->x, target.x);
            EXPECT_EQ(at->y, target.y);
        }
        pointer->move_to({ 5000, -300 }); // the server keeps it on the screen
        EXPECT_EQ(pointer->position()->x, 1919);
        EXPECT_EQ(pointer->position()->y, 0);

        Display* display = XOpenDisplay(nullptr);
        ASSERT_TRUE(display);
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 300, 200, 100, 80, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        auto origin = pointer->client_origin(window);
        ASSERT_TRUE(origin);
        EXPECT_EQ(origin->x, 300);
        EXPECT_EQ(origin->y, 200);
        XDestroyWindow(display, window);
        XSync(display, False);
        EXPECT_FALSE(pointer->client_origin(window));
        XCloseDisplay(display);
    }

}
}
