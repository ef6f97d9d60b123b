// The real program under openbox on desktops that differ in where a tray
// icon can show: with no tray at all the close button leaves a window the
// user can get back, and says why once, in the main window when no
// notification server runs and as a desktop notification when one does;
// while the replay buffer keeps the window off the screen it records, a
// second start brings it back; with an XEmbed tray the icon docks there and
// its menu works.

#include "app/process_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "warm_ups.h"
#include "platform/notification_server.h"
#include "platform/private_bus.h"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

// Xlib last: its macros clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

extern char** environ;

namespace orvane::app {
namespace {

    using namespace std::chrono_literals;
    namespace fs = std::filesystem;

    constexpr std::string_view k_no_tray_line = "[main] Orvane is still running:";

    // A 32-bit property of `window` as a list; empty when it has none.
    std::vector<long> cardinals(Display* display, Window window, const char* name)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, AnyPropertyType,
                &type, &format, &count, &after, &data)
                == Success
            && data && format == 32)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data)
            XFree(data);
        return values;
    }

    // A private X server under openbox with the program started on it in English.
    struct Desk {
        testing::XServer server { 1280, 720, { { "only", 0, 0, 1280, 720 } }, true };
        Home home;
        std::optional<Started> program;
        std::optional<ProgramTransport> transport;
        pid_t tray = -1;

        ~Desk()
        {
            if (tray > 0) {
                ::kill(tray, SIGTERM);
                ::waitpid(tray, nullptr, 0);
            }
        }

        ::testing::AssertionResult start()
        {
            // A bus of the case's own: another case's notification server
            // must not answer this one's program.
            if (auto bus = testing::private_session_bus(); !bus)
                return bus;
            if (auto needs = testing::tools_and_bus_available({ "Xvfb", "openbox", "xdotool" }); !needs)
                return needs;
            if (!server.ok())
                return ::testing::AssertionFailure() << server.error();
            // A window may be gone by the time its properties are read.
            XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            ::setenv("DISPLAY", server.name().c_str(), 1);
            return ::testing::AssertionSuccess();
        }

        // trayer, the small XEmbed tray, docked at the top of the screen.
        ::testing::AssertionResult start_tray()
        {
            if (auto found = testing::tool_available("trayer"); !found)
                return found;
            const char* argv[] = { "trayer", "--edge", "top", "--align", "right", "--widthtype", "request",
                "--height", "24", "--SetDockType", "true", nullptr };
            if (::posix_spawnp(&tray, "trayer", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
                return ::testing::AssertionFailure() << "trayer did not start";
            auto owned = wait_until([&] {
                Atom selection = XInternAtom(server.display(), "_NET_SYSTEM_TRAY_S0", False);
                return XGetSelectionOwner(server.display(), selection) != None;
            }, 10s);
            if (!owned)
                return ::testing::AssertionFailure() << "trayer never took the tray selection";
            return ::testing::AssertionSuccess();
        }

        ::testing::AssertionResult start_program(nlohmann::json settings = nlohmann::json::object())
        {
            fs::create_directories(home.local_data());
            settings.update({ { "language", "en" }, { "feedback_sound", false } });
            std::ofstream(home.local_data() / "settings.json") << settings.dump();
            program.emplace(home, std::vector<std::string> {}, std::vector<std::string> { "ORVANE_TEST_TRANSPORT=1" });
            transport.emplace(*program);
            if (!transport->ok())
                return ::testing::AssertionFailure() << "no test transport\n" << program->error_output();
            if (!wait_until([&] { return main_window() != None; }, 30s))
                return ::testing::AssertionFailure() << "the main window never showed\n" << program->error_output();
            // Until the helper windows' warm-ups are over, one of them may
            // carry the main window's title for a moment.
            if (!wait_until([&] { return testing::warm_ups_over(file_text(home.geometry_log()), program->error_output()); },
                    60s))
                return ::testing::AssertionFailure() << "the warm-ups never ended\n" << program->error_output();
            return ::testing::AssertionSuccess();
        }

        // The program's main window (the client, not openbox's frame), shown
        // or not; None when it has none.
        Window main_window() const
        {
            auto id = command_output("xdotool search --pid " + std::to_string(program->pid())
                + " --name '^Orvane$' 2>/dev/null");
            Display* display = server.display();
            for (std::size_t at = 0; at < id.size();) {
                auto end = id.find('\n', at);
                Window window = std::strtoul(id.substr(at, end - at).c_str(), nullptr, 10);
                at = end == std::string::npos ? id.size() : end + 1;
                // Only the managed top level has WM_STATE; the tray icon's window has none.
                if (window && !cardinals(display, window, "WM_STATE").empty())
                    return window;
            }
            return None;
        }

        // The ICCCM state of the main window: 0 withdrawn, 1 normal, 3 iconic.
        long wm_state() const
        {
            XSync(server.display(), False);
            auto state = cardinals(server.display(), main_window(), "WM_STATE");
            return state.empty() ? 0 : state.front();
        }

        // Whether the window manager lists the window (the taskbars' source).
        bool listed() const
        {
            auto clients = cardinals(server.display(), DefaultRootWindow(server.display()), "_NET_CLIENT_LIST");
            return std::ranges::find(clients, long(main_window())) != clients.end();
        }

        // As openbox's close button asks: a _NET_CLOSE_WINDOW to the root.
        void press_close() const
        {
            Display* display = server.display();
            XEvent event {};
            event.xclient.type = ClientMessage;
            event.xclient.window = main_window();
            event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = CurrentTime;
            event.xclient.data.l[1] = 2; // from a pager or taskbar, as a user's click
            XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
                &event);
            XFlush(display);
        }

        // The main page's banners as the back end keeps them for it.
        nlohmann::json banners() const
        {
            auto answer = transport->call("notice_banners");
            if (!answer.starts_with("200 "))
                return nlohmann::json::array({ answer });
            return nlohmann::json::parse(answer.substr(4), nullptr, false);
        }

        int times_said() const
        {
            auto text = program->error_output();
            int times = 0;
            for (auto at = text.find(k_no_tray_line); at != std::string::npos; at = text.find(k_no_tray_line, at + 1))
                ++times;
            return times;
        }

        // The docked icon: a window embedded (it has _XEMBED_INFO) below a
        // parent other than the root, and shown. None while it has not docked.
        Window docked_icon() const
        {
            Display* display = server.display();
            Atom info = XInternAtom(display, "_XEMBED_INFO", False);
            std::function<Window(Window, int)> walk = [&](Window window, int depth) -> Window {
                Window root = 0, parent = 0, *children = nullptr;
                unsigned count = 0;
                if (!XQueryTree(display, window, &root, &parent, &children, &count))
                    return None;
                Window found = None;
                for (unsigned i = 0; i < count && !found; ++i) {
                    Atom type = 0;
                    int format = 0;
                    unsigned long items = 0, after = 0;
                    unsigned char* data = nullptr;
                    XWindowAttributes attributes {};
                    bool embedded = depth > 0
                        && XGetWindowProperty(display, children[i], info, 0, 2, False, AnyPropertyType, &type, &format,
                               &items, &after, &data)
                            == Success
                        && type != None;
                    if (data)
                        XFree(data);
                    if (embedded && XGetWindowAttributes(display, children[i], &attributes)
                        && attributes.map_state == IsViewable)
                        found = children[i];
                    else
                        found = walk(children[i], depth + 1);
                }
                if (children)
                    XFree(children);
                return found;
            };
            XSync(display, False);
            return walk(DefaultRootWindow(display), 0);
        }
    };

    TEST(TrayPlaces, WithNoTrayTheCloseButtonMinimisesTheMainWindowAndSaysWhyOnce)
    {
        Desk desk;
        ASSERT_TRUE(desk.start());
        ASSERT_TRUE(desk.start_program());
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(wait_until([&] { return desk.wm_state() == NormalState; }, 10s)) << desk.wm_state();
            desk.press_close();
            EXPECT_TRUE(wait_until([&] { return desk.wm_state() == IconicState; }, 10s))
                << "the closed window is in state " << desk.wm_state() << " (0 is withdrawn: nothing brings it back)\n"
                << desk.program->error_output();
            EXPECT_TRUE(desk.listed()) << "the minimised window left the window manager's list";
            EXPECT_EQ(desk.program->wait(0ms), std::nullopt) << "the close ended the program";
            ASSERT_EQ(desk.transport->call("open_main_window"), "200 null");
        }
        EXPECT_EQ(desk.times_said(), 1) << desk.program->error_output();
        // No notification server runs: the page has the notice, once (among
        // the others of a desktop that lacks more than a tray).
        auto banners = desk.banners();
        EXPECT_EQ(std::ranges::count_if(banners,
                      [](const nlohmann::json& banner) { return banner.value("title", "") == "Orvane is still running"; }),
            1)
            << banners.dump();
    }

    TEST(TrayPlaces, WithNoTrayButANotificationServerTheCloseSaysWhyOnlyAsANotification)
    {
        Desk desk;
        ASSERT_TRUE(desk.start());
        testing::FakeNotificationServer server({ "body" });
        ASSERT_TRUE(desk.start_program());
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            ASSERT_TRUE(wait_until([&] { return desk.wm_state() == NormalState; }, 10s)) << desk.wm_state();
            desk.press_close();
            EXPECT_TRUE(wait_until([&] { return desk.wm_state() == IconicState; }, 10s)) << desk.wm_state();
            ASSERT_EQ(desk.transport->call("open_main_window"), "200 null");
        }
        auto said = [&] {
            int times = 0;
            for (const auto& received : server.received())
                times += received.summary == "Orvane is still running";
            return times;
        };
        EXPECT_TRUE(wait_until([&] { return said() == 1; }, 10s)) << said() << "\n" << desk.program->error_output();
        EXPECT_EQ(desk.banners(), nlohmann::json::array()) << desk.banners().dump();
    }

    TEST(TrayPlaces, WithNoTrayASecondStartBringsTheMainWindowBackWhileTheReplayRuns)
    {
        Desk desk;
        ASSERT_TRUE(desk.start());
        ASSERT_TRUE(desk.start_program({ { "video_capture_enabled", true } }));
        ASSERT_TRUE(wait_until([&] { return desk.wm_state() == NormalState; }, 10s)) << desk.wm_state();
        ASSERT_EQ(desk.transport->call("video_replay_start"), "200 null");
        // The replay records the one monitor, with no room beside it: the
        // window is kept off it, and neither tray nor taskbar brings it back.
        ASSERT_TRUE(wait_until([&] { return desk.wm_state() == WithdrawnState; }, 10s)) << desk.wm_state();
        // The start's notice waits in the main window, and points there: no tray is there to use.
        auto replay_notice = [&] {
            auto banners = desk.banners();
            auto found = std::ranges::find_if(
                banners, [](const nlohmann::json& banner) { return banner.value("title", "") == "Replay is on"; });
            return found == banners.end() ? std::string() : found->value("body", "");
        };
        EXPECT_TRUE(wait_until([&] { return !replay_notice().empty(); }, 10s)) << desk.banners().dump();
        EXPECT_EQ(replay_notice(), "Save: Ctrl+Alt+Shift+F12. Stop: Ctrl+Alt+F12. The main window has Save and Stop too.");

        Started again(desk.home, {});
        EXPECT_EQ(again.wait(20s), 0) << again.error_output();
        EXPECT_TRUE(wait_until([&] { return desk.wm_state() == NormalState; }, 10s))
            << "the second start left the window in state " << desk.wm_state() << "\n"
            << desk.program->error_output();
        // The recorder looks for windows over its area twice a second; its
        // next looks leave the one the user asked for where it is.
        auto status = [&] {
            auto answer = desk.transport->call("video_status");
            return answer.starts_with("200 ") ? nlohmann::json::parse(answer.substr(4), nullptr, false)
                                              : nlohmann::json::object();
        };
        auto from = status().value("elapsed_ms", 0ull);
        EXPECT_TRUE(wait_until([&] { return status().value("elapsed_ms", 0ull) > from + 1500; }, 20s));
        EXPECT_EQ(desk.wm_state(), NormalState) << file_text(desk.home.geometry_log());
        EXPECT_EQ(status().value("replay", false), true);
        EXPECT_EQ(desk.transport->call("video_replay_stop"), "200 null");
    }

    TEST(TrayPlaces, WithAnXEmbedTrayTheIconDocksTheCloseHidesIntoItAndItsMenuQuits)
    {
        Desk desk;
        ASSERT_TRUE(desk.start());
        ASSERT_TRUE(desk.start_tray());
        ASSERT_TRUE(desk.start_program());
        Window icon = None;
        ASSERT_TRUE(wait_until([&] { return (icon = desk.docked_icon()) != None; }, 20s))
            << "the tray icon never docked\n" << desk.program->error_output();

        ASSERT_TRUE(wait_until([&] { return desk.wm_state() == NormalState; }, 10s));
        desk.press_close();
        EXPECT_TRUE(wait_until([&] { return desk.wm_state() == WithdrawnState; }, 10s)) << desk.wm_state();
        EXPECT_EQ(desk.times_said(), 0) << desk.program->error_output();

        // The menu opens on a right click on the icon; its last item is Quit.
        Window child = 0;
        int x = 0, y = 0;
        XWindowAttributes attributes {};
        XGetWindowAttributes(desk.server.display(), icon, &attributes);
        XTranslateCoordinates(desk.server.display(), icon, DefaultRootWindow(desk.server.display()),
            attributes.width / 2, attributes.height / 2, &x, &y, &child);
        // The open menu holds the keyboard: Up selects its last item. The
        // quit asks the main page first, which may take a while to answer.
        auto quit = [&] {
            (void)std::system(fmt::format("xdotool mousemove {} {} click 3 sleep 0.5 key Up Return", x, y).c_str());
            return desk.program->wait(5s).has_value();
        };
        ASSERT_TRUE(wait_until(quit, 20s)) << "the tray menu's Quit did not end the program\n"
                                            << desk.program->error_output();
        EXPECT_EQ(desk.program->wait(0ms), 0);
    }

}
}
