// The real program's main window under a window manager: put in the tray
// and shown again, or hidden for a full-screen recording and shown after
// it, it comes back where the user left it, and its library
// follows a change of the save folder to the captures taken after it.

#include "app/process_support.h"
#include "app/views_support.h"
#include "capture/x_server.h"
#include "needs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    // A private X server under openbox, and the program started on it.
    struct Desk : SavesDesk {
        Desk()
            : SavesDesk(1280, 720, true)
        {
        }

        ::testing::AssertionResult start()
        {
            if (auto started = SavesDesk::start({ "Xvfb", "openbox", "xdotool", "xwininfo", "xprop", "curl" }); !started)
                return started;
            if (!wait_until([&] { return !window().empty(); }, 30s))
                return ::testing::AssertionFailure() << "the main window never showed\n" << program->error_output();
            if (!warmed_up(home, *program, 30s))
                return ::testing::AssertionFailure() << "the start-up warming never finished\n" << program->error_output();
            return ::testing::AssertionSuccess();
        }

        // The shown main window's id; openbox puts each window in a frame, so
        // it is not one of the root's children.
        std::string window() const { return managed_window_of(program->pid(), "Orvane"); }
        // The window's place on the screen, "x,y"; empty while it is not shown.
        std::string place() const
        {
            auto id = window();
            if (id.empty())
                return {};
            return command_output("xwininfo -id " + id
                + " | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {printf \"%s,%s\", x, y}'");
        }
    };

    TEST(MainWindowPlace, PutInTheTrayAndShownAgainItComesBackWhereTheUserLeftIt)
    {
        Desk desk;
        ASSERT_TRUE(desk.start());
        auto const first = desk.place();
        ASSERT_NE(first, "40,30");
        // Moved as a person moves it, through the window manager. A search
        // that meets a window going away mid-way finds none on a loaded
        // machine, so the move is asked again until it holds.
        ASSERT_TRUE(wait_until([&] {
            if (auto id = desk.window(); !id.empty())
                (void)std::system(("xdotool windowmove " + id + " 40 30").c_str());
            return desk.place() == "40,30";
        }, 5s)) << desk.place();
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(desk.transport->call("hide_main_to_tray"), "200 null");
            ASSERT_TRUE(wait_until([&] { return desk.window().empty(); }, 5s));
            ASSERT_EQ(desk.transport->call("open_main_window"), "200 null");
            EXPECT_TRUE(wait_until([&] { return desk.place() == "40,30"; }, 5s))
                << "shown again at " << desk.place() << " (first placed at " << first << ")";
        }
    }

    // A full-screen recording leaves the main window no room beside it, so
    // it is hidden while it runs; at (140, 90) it hangs off the screen's
    // bottom, which the window manager does not allow a window it maps.
    TEST(MainWindowPlace, AFullScreenRecordingGivesItBackWhereItStood)
    {
        Desk desk;
        ASSERT_TRUE(desk.start());
        ASSERT_TRUE(wait_until([&] {
            if (auto id = desk.window(); !id.empty())
                (void)std::system(("xdotool windowmove " + id + " 140 90").c_str());
            return desk.place() == "140,90";
        }, 5s)) << desk.place();
        auto recording = [&] {
            auto status = desk.transport->call("video_status");
            return status.starts_with("200 ") && nlohmann::json::parse(status.substr(4)).value("recording", false);
        };
        // A start while the last recording is still being saved is refused,
        // and asked again.
        auto start = [&] {
            int refusals = times_logged(desk.home, "[video] start refused");
            (void)desk.transport->call("launcher_video_fullscreen");
            return wait_until([&] {
                if (int now = times_logged(desk.home, "[video] start refused"); now > refusals) {
                    refusals = now;
                    (void)desk.transport->call("launcher_video_fullscreen");
                }
                return recording() && desk.window().empty();
            }, 15s);
        };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(start()) << file_text(desk.home.geometry_log());
            ASSERT_EQ(desk.transport->call("launcher_video_fullscreen"), "200 null");
            ASSERT_TRUE(wait_until([&] { return !recording(); }, 30s)) << file_text(desk.home.geometry_log());
            EXPECT_TRUE(wait_until([&] { return desk.place() == "140,90"; }, 5s))
                << "shown again at " << desk.place() << "\n" << file_text(desk.home.geometry_log());
        }
    }

    TEST(MainWindowPlace, TheLibraryFollowsANewSaveFolderToTheCapturesTakenInIt)
    {
        Desk desk;
        ASSERT_TRUE(desk.start());
        auto const fresh = desk.home.path() / "fresh";
        fs::create_directories(fresh);
        ASSERT_EQ(desk.transport->call("set_save_dir", nlohmann::json { { "path", fresh.string() } }.dump()), "200 null");
        ASSERT_TRUE(logged(desk.home, "[library] loaded count=0 query=", 15s)) << file_text(desk.home.geometry_log());
        auto count = [&] {
            std::size_t n = 0;
            for (auto const& entry : fs::directory_iterator(fresh))
                n += entry.is_regular_file() && !entry.path().filename().string().starts_with('.') ? 1 : 0;
            return n;
        };
        for (std::size_t shot = 1; shot <= 2; ++shot) {
            ASSERT_EQ(desk.transport->call("capture_full_screen_from_app"), "200 null");
            ASSERT_TRUE(wait_until([&] { return count() == shot; }, 15s)) << desk.program->error_output();
        }
        EXPECT_TRUE(logged(desk.home, "[library] loaded count=2 query=", 15s)) << file_text(desk.home.geometry_log());
        EXPECT_EQ(desk.transport->call("list_captures").substr(0, 4), "200 ");
    }

}
}
