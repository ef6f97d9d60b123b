// The colour picker on a real X server with a window manager: the pointer
// and keys come from XTest as a hand would give them, and after every end
// another client must be able to take the pointer and keyboard at once.

#include "input/desktop/color_picker.h"

#include "capture/x_server.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <atomic>

#include <cstdlib>
#include <future>
#include <thread>

namespace orvane::input {
namespace {

    using namespace std::chrono_literals;

    struct Desk {
        testing::XServer server { 800, 600, { { "left", 0, 0, 400, 600 }, { "right", 400, 0, 400, 600 } }, true };
        std::unique_ptr<platform::ScreenGrab> screen;
        std::atomic<std::uint64_t> skip_ms { 0 }; // added to the clock, to run into the time limit
        std::atomic<int> clock_reads { 0 };
        std::vector<std::string> errors;

        Desk()
        {
            if (!server.ok())
                return;
            ::setenv("DISPLAY", server.name().c_str(), 1);
            screen = platform::make_linux_screen_grab(server.name());
        }

        ColorPicker picker()
        {
            clock_reads = 0;
            return ColorPicker({
                .screen = *screen,
                .open_window = &platform::open_linux_pick_window,
                .now_ms = [this] {
                    ++clock_reads;
                    return skip_ms.load()
                        + std::uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                                            .count());
                },
                .wheel = {},
                .error_line = [this](std::string_view line) { errors.emplace_back(line); },
            });
        }

        // Whether the cover has taken the pointer (a second client's grab is refused).
        bool pointer_taken()
        {
            Display* d = server.display();
            int status = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                None, None, CurrentTime);
            if (status == GrabSuccess)
                XUngrabPointer(d, CurrentTime);
            XSync(d, False);
            return status != GrabSuccess;
        }
        ::testing::AssertionResult input_free()
        {
            Display* d = server.display();
            int pointer = XGrabPointer(d, DefaultRootWindow(d), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                None, None, CurrentTime);
            int keyboard = XGrabKeyboard(d, DefaultRootWindow(d), False, GrabModeAsync, GrabModeAsync, CurrentTime);
            XUngrabPointer(d, CurrentTime);
            XUngrabKeyboard(d, CurrentTime);
            XSync(d, False);
            if (pointer == GrabSuccess && keyboard == GrabSuccess)
                return ::testing::AssertionSuccess();
            return ::testing::AssertionFailure() << "still held: pointer " << pointer << ", keyboard " << keyboard;
        }
        // The pick reads its clock first once its cover holds both the
        // pointer and the keyboard, which it takes one after the other: a
        // key sent once only the pointer was held went to no one.
        void wait_until_taken()
        {
            ASSERT_TRUE(server.wait_for([&] { return clock_reads.load() > 0; }, 10000));
            ASSERT_TRUE(pointer_taken());
        }
        void click(int x, int y)
        {
            Display* d = server.display();
            XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
            XTestFakeButtonEvent(d, 1, True, CurrentTime);
            XFlush(d);
            std::this_thread::sleep_for(30ms);
            XTestFakeButtonEvent(d, 1, False, CurrentTime);
            XFlush(d);
        }
        void key(KeySym symbol)
        {
            Display* d = server.display();
            const KeyCode code = XKeysymToKeycode(d, symbol);
            XTestFakeKeyEvent(d, code, True, CurrentTime);
            XTestFakeKeyEvent(d, code, False, CurrentTime);
            XFlush(d);
        }
    };

    TEST(ColorPickerOnX, AClickAnswersTheColourUnderItOnEitherMonitor)
    {
        Desk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        desk.server.open_window(60, 60, 120, 120, 0xff0000, false);
        desk.server.open_window(520, 300, 100, 100, 0x12ab9c, false);
        for (auto [x, y, expected] : { std::tuple { 100, 100, "#ff0000" }, std::tuple { 570, 350, "#12ab9c" } }) {
            auto picker = desk.picker();
            auto answer = std::async(std::launch::async, [&] { return picker.pick(std::nullopt); });
            desk.wait_until_taken();
            desk.click(x, y);
            ASSERT_EQ(answer.wait_for(10s), std::future_status::ready);
            auto picked = answer.get();
            ASSERT_TRUE(picked) << picked.error();
            EXPECT_EQ(*picked, std::optional<std::string>(expected));
            EXPECT_TRUE(desk.input_free());
        }
    }

    TEST(ColorPickerOnX, EscapeTheRightButtonAndTheTimeLimitLeaveNoGrab)
    {
        Desk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        struct Case {
            const char* name;
            std::function<void()> act;
        };
        const Case cases[] = {
            { "escape", [&] { desk.key(XK_Escape); } },
            { "right button", [&] {
                 XTestFakeButtonEvent(desk.server.display(), 3, True, CurrentTime);
                 XTestFakeButtonEvent(desk.server.display(), 3, False, CurrentTime);
                 XFlush(desk.server.display());
             } },
            // The pick reads its start from the clock once its cover holds
            // the input, which a loaded machine may do only after the grab is
            // seen: the clock jumps once that start is read.
            { "time limit", [&] {
                 for (int waited_ms = 0; desk.clock_reads.load() == 0 && waited_ms < 10'000; ++waited_ms)
                     std::this_thread::sleep_for(1ms);
                 desk.skip_ms = 61'000;
             } },
        };
        for (const auto& c : cases) {
            desk.skip_ms = 0;
            desk.clock_reads = 0;
            auto picker = desk.picker();
            auto answer = std::async(std::launch::async, [&] { return picker.pick(0x808080); });
            desk.wait_until_taken();
            desk.key(XK_a); // swallowed, ends nothing
            c.act();
            ASSERT_EQ(answer.wait_for(10s), std::future_status::ready) << c.name;
            auto picked = answer.get();
            ASSERT_TRUE(picked) << c.name;
            EXPECT_EQ(*picked, std::nullopt) << c.name;
            EXPECT_TRUE(desk.input_free()) << c.name;
        }
    }

    TEST(ColorPickerOnX, APointerHeldByAnotherProgramEndsThePickAtOnce)
    {
        Desk desk;
        ASSERT_TRUE(desk.server.ok()) << desk.server.error();
        Display* other = XOpenDisplay(desk.server.name().c_str());
        ASSERT_TRUE(other);
        ASSERT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync, GrabModeAsync,
                      None, None, CurrentTime),
            GrabSuccess);
        XSync(other, False);
        auto picked = desk.picker().pick(std::nullopt);
        ASSERT_TRUE(picked);
        EXPECT_EQ(*picked, std::nullopt);
        EXPECT_EQ(desk.errors,
            std::vector<std::string> { "[pick-color] create input window failed: the pointer is held by another program" });
        XCloseDisplay(other);
        // Nor did the failed start keep the keyboard.
        EXPECT_TRUE(desk.input_free());
    }

}
}
