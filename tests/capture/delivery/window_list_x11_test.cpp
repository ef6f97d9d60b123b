// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/delivery/no_selection.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/desktop_windows.h"
#include "platform/display_changes.h"
#include "platform/window_stack.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <thread>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    void assert_tools()
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("xrandr"));
        ASSERT_TRUE(testing::tool_available("openbox"));
    }

    void set_atom(Display* display, Window window, const char* property, const char* value)
    {
        Atom atom = XInternAtom(display, value, False);
        XChangeProperty(display, window, XInternAtom(display, property, False), XA_ATOM, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&atom), 1);
    }

    void set_cardinal(Display* display, Window window, const char* property, unsigned long value)
    {
        XChangeProperty(display, window, XInternAtom(display, property, False), XA_CARDINAL, 32, PropModeReplace,
            reinterpret_cast<unsigned char*>(&value), 1);
    }

    std::optional<platform::TopWindow> listed(platform::WindowStack& stack, Window window)
    {
        auto windows = stack.top_windows();
        if (windows)
            for (const auto& w : *windows)
                if (w.id == window)
                    return w;
        return std::nullopt;
    }

    TEST(WindowListX11, CapturableFromTheServersOwnTraits)
    {
        assert_tools();
        testing::XServer server(640, 400, { { "one", 0, 0, 640, 400 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        Display* d = server.display();
        Window plain = server.open_window(20, 20, 80, 60, 0x336699, false);
        Window ours = server.open_window(120, 20, 80, 60, 0x993366, true);
        Window iconified = server.open_window(220, 20, 80, 60, 0x669933, false);
        Window clear = server.open_window(320, 20, 80, 60, 0x666666, false);
        set_cardinal(d, clear, "_NET_WM_WINDOW_OPACITY", 0);
        XClassHint hint { const_cast<char*>("desk"), const_cast<char*>("Progman") };
        Window desk_class = server.open_window(20, 120, 80, 60, 0x222222, false);
        XSetClassHint(d, desk_class, &hint);
        XIconifyWindow(d, iconified, DefaultScreen(d));
        XSync(d, False);

        auto stack = platform::make_linux_window_stack(server.name());
        ASSERT_TRUE(server.wait_for([&] {
            auto w = listed(*stack, iconified);
            return w && w->look.minimised;
        })) << "the window manager did not mark the iconified window hidden";

        struct Case {
            const char* name;
            Window window;
            bool capturable;
        } cases[] = {
            { "another program's shown window", plain, true },
            { "a window of this process", ours, false },
            { "a minimised window", iconified, false },
            { "a fully transparent window", clear, false },
            { "the desktop's own class", desk_class, false },
        };
        for (const auto& c : cases) {
            auto w = listed(*stack, c.window);
            ASSERT_TRUE(w) << c.name;
            EXPECT_EQ(window_is_capturable(window_traits(*w)), c.capturable) << c.name;
        }
        auto desk = listed(*stack, desk_class);
        EXPECT_EQ(desk->look.class_name, "Progman");
    }

    TEST(WindowListX11, DesktopBackgroundWindowIsNotCapturable)
    {
        assert_tools();
        testing::XServer server(640, 400, { { "one", 0, 0, 640, 400 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        Display* d = server.display();
        // The type must be there before the window manager takes the window.
        Window background = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 200, 200, 0, 0, 0x101010);
        set_atom(d, background, "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_DESKTOP");
        XMapWindow(d, background);
        XSync(d, False);
        auto stack = platform::make_linux_window_stack(server.name());
        ASSERT_TRUE(server.wait_for([&] {
            auto w = listed(*stack, background);
            return w && w->look.mapped;
        }));
        auto w = listed(*stack, background);
        EXPECT_TRUE(w->look.desktop_background);
        EXPECT_FALSE(window_is_capturable(window_traits(*w)));
    }

    TEST(WindowListX11, ActiveWindowBoundsMatchTheListedFrame)
    {
        assert_tools();
        testing::XServer server(640, 400, { { "one", 0, 0, 640, 400 } }, true);
        ASSERT_TRUE(server.ok()) << server.error();
        Window window = server.open_window(60, 50, 120, 90, 0x336699, false);
        auto stack = platform::make_linux_window_stack(server.name());
        auto desktop = platform::make_linux_desktop_windows(server.name());
        ASSERT_TRUE(server.wait_for([&] { return desktop->active_window() == window; }))
            << "openbox did not activate the new window";
        auto bounds = desktop->frame_bounds(window);
        auto w = listed(*stack, window);
        ASSERT_TRUE(bounds);
        ASSERT_TRUE(w);
        // A decorated window: the frame is larger than the window's own area.
        EXPECT_GT(bounds->height, 90u);
        EXPECT_EQ(bounds->x, w->frame.left);
        EXPECT_EQ(bounds->y, w->frame.top);
        EXPECT_EQ(std::int32_t(bounds->width), w->frame.width());
        EXPECT_EQ(std::int32_t(bounds->height), w->frame.height());
        EXPECT_EQ(w->client.width(), 120);
        EXPECT_EQ(desktop->window_pid(window), 0u);
    }

    // With its last client gone, a window manager's list is empty while a
    // frame it is taking down may still stand on the screen: that frame is
    // no program's window, and a pointer over it must not snap to the place
    // of the window just hidden. Without a window manager the root's
    // children are the top-level windows themselves.
    TEST(WindowListX11, AnEmptyListOfTheWindowManagersIsNoWindowAtAll)
    {
        assert_tools();
        for (bool managed : { true, false }) {
            SCOPED_TRACE(managed ? "openbox, its last client withdrawn" : "no window manager");
            testing::XServer server(640, 400, { { "one", 0, 0, 640, 400 } }, managed);
            ASSERT_TRUE(server.ok()) << server.error();
            Display* d = server.display();
            auto stack = platform::make_linux_window_stack(server.name());
            if (managed) {
                Window client = server.open_window(40, 40, 200, 120, 0x336699, false);
                ASSERT_TRUE(server.wait_for([&] { return listed(*stack, client).has_value(); }));
                XWithdrawWindow(d, client, DefaultScreen(d));
                XSync(d, False);
                ASSERT_TRUE(server.wait_for([&] {
                    auto w = listed(*stack, client);
                    return !w || !w->look.mapped;
                }));
            }
            // Stands where a frame being taken down would: mapped, unmanaged,
            // of no process.
            Window frame = server.open_window(0, 0, 300, 200, 0x202020, false, true);

            auto windows = stack->top_windows();
            ASSERT_TRUE(windows) << windows.error();
            std::size_t capturable = 0;
            for (const auto& w : *windows)
                capturable += window_is_capturable(window_traits(w)) ? 1 : 0;
            EXPECT_EQ(capturable, managed ? 0u : 1u);
            if (!managed) {
                EXPECT_TRUE(listed(*stack, frame));
            }
        }
    }

    // The times this process's threads of that name were put on a core.
    std::uint64_t runs_of_threads_named(std::string_view name)
    {
        std::uint64_t runs = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string line;
            std::getline(comm, line);
            if (line != name)
                continue;
            std::ifstream stat(task.path() / "schedstat");
            std::uint64_t on_cpu_ns = 0, waited_ns = 0, slices = 0;
            stat >> on_cpu_ns >> waited_ns >> slices;
            runs += slices;
        }
        return runs;
    }

    TEST(WindowListX11, DisplayWatchReportsANewMonitorLayoutAndSleepsWhileNoneComes)
    {
        assert_tools();
        testing::XServer server(640, 200, { { "left", 0, 0, 320, 200 }, { "right", 320, 0, 320, 200 } }, false);
        ASSERT_TRUE(server.ok()) << server.error();
        std::atomic<int> changes = 0;
        auto watch = platform::watch_display_changes([&] { ++changes; }, server.name());
        ASSERT_TRUE(watch) << watch.error();
        ASSERT_TRUE(server.wait_for([] { return runs_of_threads_named("ov-monitor-note") > 0; }, 3000));
        // Its first look at the layout is over once it stops running.
        ASSERT_TRUE(server.wait_for([] {
            auto runs = runs_of_threads_named("ov-monitor-note");
            std::this_thread::sleep_for(100ms);
            return runs_of_threads_named("ov-monitor-note") == runs;
        }, 3000));
        auto runs_at_rest = runs_of_threads_named("ov-monitor-note");
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(runs_of_threads_named("ov-monitor-note"), runs_at_rest) << "the watch's thread woke while nothing changed";
        EXPECT_EQ(changes.load(), 0) << "a watch over an unchanged layout reports nothing";
        // Each of these comes without a RandR notice of its own.
        for (auto [command, count] : { std::pair { " xrandr --delmonitor right", 1 },
                 std::pair { " xrandr --setmonitor right 320/1x200/1+320+0 none", 2 } }) {
            ASSERT_EQ(std::system(("DISPLAY=" + server.name() + command).c_str()), 0);
            ASSERT_TRUE(server.wait_for([&] { return changes.load() >= count; }, 3000)) << command;
        }
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(changes.load(), 2) << "one change, one report";
        watch->reset();
        ASSERT_EQ(std::system(("DISPLAY=" + server.name() + " xrandr --delmonitor right").c_str()), 0);
        std::this_thread::sleep_for(300ms);
        EXPECT_EQ(changes.load(), 2) << "a dropped watch reports nothing";
    }

}
}
