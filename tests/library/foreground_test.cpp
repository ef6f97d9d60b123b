#include "library/foreground.h"

#include "app/log_support.h"
#include "needs.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::library {
namespace {

    using namespace std::chrono_literals;

    // Unmapped windows that claim a process through _NET_WM_PID, and the
    // root's _NET_ACTIVE_WINDOW set the way a window manager sets it.
    class Desktop {
    public:
        Desktop()
        {
            c = xcb_connect(nullptr, nullptr);
            root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
            active = atom("_NET_ACTIVE_WINDOW");
        }
        ~Desktop() { xcb_disconnect(c); }
        xcb_atom_t atom(const char* name)
        {
            auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::uint16_t(std::strlen(name)), name), nullptr);
            auto value = reply->atom;
            std::free(reply);
            return value;
        }
        xcb_window_t window(std::uint32_t pid, const std::string& title)
        {
            auto id = xcb_generate_id(c);
            xcb_create_window(c, XCB_COPY_FROM_PARENT, id, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                XCB_COPY_FROM_PARENT, 0, nullptr);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8,
                std::uint32_t(title.size()), title.data());
            xcb_flush(c);
            return id;
        }
        void activate(xcb_window_t window)
        {
            xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, active, XCB_ATOM_WINDOW, 32, 1, &window);
            xcb_flush(c);
        }
        xcb_connection_t* c;
        xcb_window_t root;
        xcb_atom_t active;
    };

    bool eventually(const std::function<bool()>& done)
    {
        for (int i = 0; i < 200 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    }

    TEST(ForegroundTracker, CountsForeignChangesAndIgnoresOwnWindows)
    {
        ASSERT_TRUE(orvane::testing::display_available());
        pid_t other = ::fork();
        ASSERT_GE(other, 0);
        if (other == 0) {
            ::execlp("sleep", "sleep", "30", nullptr);
            ::_exit(127);
        }
        std::this_thread::sleep_for(50ms); // the child is sleep by now
        auto identity = platform::make_x11_window_identity();
        ASSERT_TRUE(identity) << identity.error();
        ForegroundTracker tracker(**identity, std::uint32_t(::getpid()));
        orvane::testing::ScratchLogs logs;
        tracker.start();
        EXPECT_EQ(logs.stderr_text(), "");

        Desktop desktop;
        auto editor_a = desktop.window(std::uint32_t(other), "Editor A");
        auto editor_b = desktop.window(std::uint32_t(other), "Editor B");
        auto own = desktop.window(std::uint32_t(::getpid()), "Ours");
        auto untitled = desktop.window(std::uint32_t(other), "");

        desktop.activate(editor_a);
        ASSERT_TRUE(eventually([&] { return tracker.foreground_change_count() >= 1; }));
        auto apps = tracker.app_change_count();
        desktop.activate(editor_b);
        ASSERT_TRUE(eventually([&] { return tracker.foreground_change_count() >= 2; }));
        EXPECT_EQ(tracker.app_change_count(), apps); // the same program
        desktop.activate(own);
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(tracker.foreground_change_count(), 2u);
        EXPECT_EQ(tracker.last_foreign_foreground_window(), editor_b);
        EXPECT_EQ(tracker.last_foreign_pid(), std::uint32_t(other));

        EXPECT_EQ(tracker.window_title(editor_b), "Editor B");
        EXPECT_EQ(tracker.window_title(untitled), "");
        EXPECT_EQ(tracker.window_process_path(editor_a), "sleep");
        EXPECT_EQ(process_exe_name(std::uint32_t(other)), "sleep");
        // Our own window is in front: the name comes from the last foreign one.
        EXPECT_EQ(tracker.smart_rename_source_window(), (AppWindowInfo { "sleep", "Editor B" }));
        tracker.set_capture_source_window(editor_a);
        EXPECT_EQ(tracker.smart_rename_source_window(), (AppWindowInfo { "sleep", "Editor A" }));
        xcb_destroy_window(desktop.c, editor_a);
        xcb_flush(desktop.c);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(tracker.window_app_info(editor_a), std::nullopt);
        EXPECT_EQ(tracker.smart_rename_source_window(), (AppWindowInfo { "sleep", "Editor B" }));

        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }

}
}
