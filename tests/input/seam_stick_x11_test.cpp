// The seam stick's real barriers on an X server with two monitors side by
// side and a window manager: a hand's pushes come from XTest as relative
// motion, as a mouse gives them, and every way the stick goes off must leave
// the seam open to the pointer.

#include "input/desktop/seam_stick.h"

#include "capture/x_server.h"

#include <X11/extensions/XTest.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace orvane::input {
namespace {

    using namespace std::chrono_literals;
    using Steady = std::chrono::steady_clock;

    const std::vector<platform::ScreenRect> monitors { { 0, 0, 400, 600 }, { 400, 0, 400, 600 } };

    struct Desk {
        testing::XServer server { 800, 600, { { "left", 0, 0, 400, 600 }, { "right", 400, 0, 400, 600 } }, true };
        std::unique_ptr<platform::Clock> clock = platform::make_linux_clock();
        std::unique_ptr<platform::PointerBarriers> barriers;
        std::vector<std::string> log, errors;
        std::unique_ptr<SeamStick> stick;

        Desk()
        {
            if (!server.ok())
                return;
            barriers = platform::make_linux_pointer_barriers(server.name());
            stick = std::make_unique<SeamStick>(SeamStickSeams {
                .barriers = barriers.get(),
                .clock = *clock,
                .log = [this](std::string_view line) { log.emplace_back(line); },
                .error_line = [this](std::string_view line) { errors.emplace_back(line); },
            });
        }

        Display* display() const { return server.display(); }
        int pointer_x()
        {
            Window root = 0, child = 0;
            int x = 0, y = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            XQueryPointer(display(), DefaultRootWindow(display()), &root, &child, &x, &y, &wx, &wy, &mask);
            return x;
        }
        void jump_to(int x, int y = 300)
        {
            XWarpPointer(display(), None, DefaultRootWindow(display()), 0, 0, 0, 0, x, y);
            XSync(display(), False);
        }
        // A hand's motion by `dx`: held at the barriers.
        int push(int dx)
        {
            XTestFakeRelativeMotionEvent(display(), dx, 0, 0);
            XSync(display(), False);
            return pointer_x();
        }
        // Pushes right every 10 ms until the pointer is past the seam;
        // answers when it passed, none within `bound`.
        std::optional<Steady::time_point> push_until_past(std::chrono::milliseconds bound)
        {
            for (auto until = Steady::now() + bound; Steady::now() < until; std::this_thread::sleep_for(10ms))
                if (push(3) >= 400)
                    return Steady::now();
            return std::nullopt;
        }
        // Every wait is for a state that comes (the bound is only how long a
        // loaded machine may take over it), so a passing case never waits
        // it out.
        bool wait_for(const std::function<bool()>& test, std::chrono::milliseconds bound = 15000ms)
        {
            for (auto until = Steady::now() + bound; Steady::now() < until; std::this_thread::sleep_for(5ms))
                if (test())
                    return true;
            return test();
        }
    };

    TEST(SeamStickX11, HoldsAHandAtTheSeamThenLetsItThrough)
    {
        Desk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.stick->start(monitors);
        ASSERT_TRUE(desk.stick->enabled()) << (desk.errors.empty() ? "" : desk.errors.back());

        // A jump to a point is not a hand's motion: it crosses freely.
        XTestFakeMotionEvent(desk.display(), -1, 405, 300, 0);
        XSync(desk.display(), False);
        EXPECT_EQ(desk.pointer_x(), 405);

        desk.jump_to(395);
        auto first_push = Steady::now();
        EXPECT_EQ(desk.push(10), 399) << "stopped on the last column before the seam";
        ASSERT_TRUE(desk.wait_for([&] { return desk.stick->holding(); }));
        EXPECT_EQ(desk.push(10), 399);
        auto passed = desk.push_until_past(3000ms);
        ASSERT_TRUE(passed) << "the hold never let the pointer through";
        EXPECT_GE(*passed - first_push, seam_hold_time);
        EXPECT_FALSE(desk.stick->holding());
        // The server lets the pointer through until a motion of it no longer
        // meets the seam; a jump does not count as one.
        desk.push(3);

        // Leftward over the seam holds too, on the seam's column.
        desk.jump_to(405);
        EXPECT_EQ(desk.push(-10), 400);
        EXPECT_EQ(desk.push(6), 406) << "moving away from the seam is never held";
        desk.stick->stop();
        ASSERT_GE(desk.log.size(), 2u);
        EXPECT_EQ(desk.log[0], "seam-start rects=[[0, 0, 400, 600], [400, 0, 400, 600]] vseams=[(400, 0, 600)] hseams=[]");
        EXPECT_TRUE(desk.log.back().starts_with("seam-stop: blocked=")) << desk.log.back();
    }

    TEST(SeamStickX11, MovingBackMoreThanTwelvePixelsStartsANewHold)
    {
        struct Case {
            int back_by;
            bool new_hold;
        };
        for (auto [back_by, new_hold] : { Case { 12, false }, Case { 13, true } }) {
            SCOPED_TRACE(back_by);
            Desk desk;
            ASSERT_TRUE(desk.server.ok()) << desk.server.error();
            desk.stick->start(monitors);
            desk.jump_to(395);
            ASSERT_EQ(desk.push(10), 399);
            ASSERT_TRUE(desk.wait_for([&] { return desk.stick->holding(); }));
            // Past the hold time the held push would pass, unless the hold
            // ended and the push starts a new one.
            auto held_since = Steady::now();
            ASSERT_TRUE(desk.wait_for([&] { return Steady::now() - held_since > 400ms; }));
            ASSERT_EQ(desk.push(-(back_by - 1)), 400 - back_by);
            if (new_hold) {
                ASSERT_TRUE(desk.wait_for([&] { return !desk.stick->holding(); }));
            }
            auto pushed_again = Steady::now();
            EXPECT_EQ(desk.push(back_by + 5), 399);
            auto passed = desk.push_until_past(3000ms);
            ASSERT_TRUE(passed);
            if (new_hold)
                EXPECT_GE(*passed - pushed_again, seam_hold_time);
            else
                EXPECT_LT(*passed - pushed_again, seam_hold_time);
        }
    }

    TEST(SeamStickX11, NoBarrierOutlivesTheStick)
    {
        enum class Off { stop, dropped, monitors_changed };
        for (auto off : { Off::stop, Off::dropped, Off::monitors_changed }) {
            SCOPED_TRACE(int(off));
            Desk desk;
            ASSERT_TRUE(desk.server.ok()) << desk.server.error();
            desk.stick->start(monitors);
            desk.jump_to(395);
            ASSERT_EQ(desk.push(10), 399);
            switch (off) {
            case Off::stop:
                desk.stick->stop();
                break;
            case Off::dropped:
                desk.stick.reset();
                break;
            case Off::monitors_changed: {
                std::string command = "xrandr --display " + desk.server.name() + " --delmonitor right";
                ASSERT_EQ(std::system(command.c_str()), 0);
                ASSERT_TRUE(desk.wait_for([&] { return !desk.stick->enabled(); }));
                EXPECT_EQ(desk.errors.back(), "[seam] barriers gone: monitors changed");
                break;
            }
            }
            desk.jump_to(395);
            EXPECT_EQ(desk.push(10), 405) << "a barrier was left standing";
            desk.jump_to(405);
            EXPECT_EQ(desk.push(-10), 395);
        }
    }

}
}
