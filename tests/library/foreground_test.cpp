#include "library/foreground.h"

#include "app/log_support.h"
#include "needs.h"
#include "../platform/fakes.h"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <filesystem>
#include <thread>
#include <vector>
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
        ASSERT_TRUE(tracker.smart_rename_source());
        EXPECT_EQ(tracker.smart_rename_source()->pid, std::uint32_t(other));
        xcb_destroy_window(desktop.c, editor_a);
        xcb_flush(desktop.c);
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(tracker.window_app_info(editor_a), std::nullopt);
        EXPECT_EQ(tracker.smart_rename_source_window(), (AppWindowInfo { "sleep", "Editor B" }));

        ::kill(other, SIGKILL);
        ::waitpid(other, nullptr, 0);
    }

    // A process running a copy of sleep under a player's name.
    pid_t run_as(const std::filesystem::path& program)
    {
        pid_t child = ::fork();
        if (child == 0) {
            ::execl(program.c_str(), program.filename().c_str(), "30", nullptr);
            ::_exit(127);
        }
        return child;
    }

    TEST(ForeignWindows, CountsOtherProcessesOfAPlayerKindWithAShownWindow)
    {
        ASSERT_TRUE(orvane::testing::display_available());
        orvane::testing::ScratchFolder scratch;
        std::filesystem::path sleep_path = "/bin/sleep";
        for (const char* name : { "mpv", "vlc" })
        {
            std::filesystem::copy_file(sleep_path, scratch.path() / name);
            std::filesystem::permissions(scratch.path() / name, std::filesystem::perms::owner_all);
        }
        pid_t mpv_a = run_as(scratch.path() / "mpv");
        pid_t mpv_b = run_as(scratch.path() / "mpv");
        pid_t mpv_hidden = run_as(scratch.path() / "mpv");
        pid_t vlc = run_as(scratch.path() / "vlc");
        ASSERT_TRUE(mpv_a > 0 && mpv_b > 0 && mpv_hidden > 0 && vlc > 0);
        ASSERT_TRUE(eventually([&] {
            return process_exe_name(std::uint32_t(mpv_a)) == "mpv" && process_exe_name(std::uint32_t(mpv_b)) == "mpv"
                && process_exe_name(std::uint32_t(mpv_hidden)) == "mpv" && process_exe_name(std::uint32_t(vlc)) == "vlc";
        }));

        Desktop desktop;
        std::vector<xcb_window_t> shown {
            desktop.window(std::uint32_t(mpv_a), "a.mkv - mpv"),
            desktop.window(std::uint32_t(mpv_a), "second window of the same process"),
            desktop.window(std::uint32_t(mpv_b), "b.mkv - mpv"),
            desktop.window(std::uint32_t(vlc), "VLC"),
            desktop.window(std::uint32_t(::getpid()), "ours"),
        };
        desktop.window(std::uint32_t(mpv_hidden), "never mapped");
        for (auto window : shown)
            xcb_map_window(desktop.c, window);
        // A round trip: the maps are done once it returns.
        std::free(xcb_get_input_focus_reply(desktop.c, xcb_get_input_focus(desktop.c), nullptr));

        auto stack = platform::make_linux_window_stack();
        auto own = std::uint32_t(::getpid());
        using library::PlayerKind;
        EXPECT_EQ(enum_foreign_windows(*stack, PlayerKind::mpv, own), 2u);
        EXPECT_EQ(enum_foreign_windows(*stack, PlayerKind::vlc, own), 1u);
        // The calling process is never counted, whatever it runs.
        EXPECT_EQ(enum_foreign_windows(*stack, PlayerKind::mpv, std::uint32_t(mpv_a)), 1u);
        // Programs of no known kind (this test, sleep) are never counted.
        EXPECT_EQ(enum_foreign_windows(*stack, PlayerKind::other, own), 0u);
        EXPECT_EQ(enum_foreign_windows(*stack, PlayerKind::image_viewer, own), 0u);

        // A player that has ended is no longer counted.
        ::kill(mpv_b, SIGKILL);
        ::waitpid(mpv_b, nullptr, 0);
        EXPECT_EQ(enum_foreign_windows(*stack, PlayerKind::mpv, own), 1u);

        for (pid_t child : { mpv_a, mpv_hidden, vlc }) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }

}
}
