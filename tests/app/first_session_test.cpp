// The first region session after a start, in the real program on a private
// X server under openbox: from the start until the overlay's first frame no
// window of the program shows any pixel on the screen or is taken in by the
// window manager, though its helper windows and the overlay are warmed and
// composed meanwhile by being shown off every screen, the overlay's
// first frame is painted rather than black, and Esc then gives the screen
// back. The session comes while the overlay's warm-up still has the window
// shown at full size, or after every warm-up is over, or from a Print key
// pressed while the program is still being built.

// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "app/process_support.h"
#include "app/views_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "program_windows.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace orvane::app {
namespace {

    namespace fs = std::filesystem;
    using namespace std::chrono_literals;

    constexpr int screen_width = 800, screen_height = 500;

    // When the session is asked for, counted from the start.
    struct Moment {
        const char* name;
        // Waits for the moment; fails when it never came.
        ::testing::AssertionResult (*wait)(const Home&, const Started&);
    };

    ::testing::AssertionResult overlay_warmed_at_full_size(const Home& home, const Started&)
    {
        // The warm-up looks where the full-size window is once it has been
        // shown parked, then waits for its page before hiding it.
        if (logged(home, "[overlay-prewarm] after-show=", 60s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the overlay's warm-up never showed it at full size\n"
                                             << file_text(home.geometry_log());
    }

    ::testing::AssertionResult warm_ups_over(const Home& home, const Started& program)
    {
        if (warmed_up(home, program, 60s))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the start-up's warm-ups never finished\n" << file_text(home.geometry_log());
    }

    void PrintTo(const Moment& moment, std::ostream* out) { *out << moment.name; }

    void tap(Display* display, KeySym key)
    {
        KeyCode code = XKeysymToKeycode(display, key);
        XTestFakeKeyEvent(display, code, True, CurrentTime);
        XTestFakeKeyEvent(display, code, False, CurrentTime);
        XSync(display, False);
    }

    // Nothing of the program on the screen, the frozen desktop's window gone.
    bool screen_given_back(testing::ProgramWindows& look, pid_t program)
    {
        for (const testing::ProgramWindow& seen : look.of(program))
            if (!seen.shown.empty())
                return false;
        return !look.titled_viewable("OrvaneFreezeWindow");
    }

    bool overlay_whole(testing::ProgramWindows& look, pid_t program)
    {
        for (const testing::ProgramWindow& seen : look.of(program))
            if (seen.title == "Region Capture" && !seen.shown.empty() && seen.frame.x == 0 && seen.frame.y == 0
                && seen.frame.width == screen_width && seen.frame.height == screen_height)
                return true;
        return false;
    }

    std::size_t top_level_windows(Display* display)
    {
        Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, root, &root, &parent, &children, &count))
            return 0;
        if (children)
            XFree(children);
        return count;
    }


    // A private screen under openbox, a home whose settings leave a
    // capture's feedback out, and a look at the program's windows. Each
    // case asserts ready() first.
    struct Desk {
        testing::XServer server { screen_width, screen_height, { { "only", 0, 0, screen_width, screen_height } }, true };
        Home home;
        std::optional<testing::ProgramWindows> look;
        // The program's windows come and go while they are looked at; a
        // request about one that went must not end the test.
        XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });

        ~Desk() { XSetErrorHandler(previous); }

        ::testing::AssertionResult ready()
        {
            for (const char* tool : { "Xvfb", "openbox" })
                if (!testing::tool_available(tool))
                    return ::testing::AssertionFailure() << tool << " is not installed";
            if (!testing::session_bus_available())
                return ::testing::AssertionFailure() << "no session bus";
            if (!server.ok())
                return ::testing::AssertionFailure() << server.error();
            server.set_root_colour(0x5a7896);
            fs::create_directories(home.local_data());
            std::ofstream(home.local_data() / "settings.json")
                << nlohmann::json { { "feedback_flash", false }, { "feedback_sound", false }, { "auto_clipboard", false } }.dump();
            ::setenv("DISPLAY", server.name().c_str(), 1);
            look.emplace(server.name());
            if (!look->ok())
                return ::testing::AssertionFailure() << "no look at the screen's windows";
            return ::testing::AssertionSuccess();
        }
    };

    class FirstSession : public ::testing::TestWithParam<Moment> { };

    TEST_P(FirstSession, NoWindowOfTheProgramShowsBeforeTheOverlaysFirstFrameAndEscGivesTheScreenBack)
    {
        Desk desk;
        ASSERT_TRUE(desk.ready());
        testing::XServer& server = desk.server;
        Home& home = desk.home;
        testing::ProgramWindows& look = *desk.look;

        // A sign-in start: the main window stays in the tray, so nothing of
        // the program belongs on the screen until the overlay's first frame.
        Started program(home, { "--autostart" }, { "ORVANE_TEST_TRANSPORT=1" });
        std::atomic<bool> first_frame { false }, stop { false }, asked { false };
        std::mutex mutex;
        std::set<std::string> shown_early;
        std::thread watch([&] {
            auto until = std::chrono::steady_clock::now() + 120s;
            while (!stop.load() && std::chrono::steady_clock::now() < until) {
                for (const testing::ProgramWindow& seen : look.of(program.pid())) {
                    const testing::WindowBox& f = seen.frame;
                    // The overlay whole over the screen is its first frame:
                    // its outline is cut to nothing until its page painted,
                    // and a pass cut to a part of it is no frame.
                    const testing::WindowBox& s = seen.shown;
                    if (seen.title == "Region Capture" && f.x == 0 && f.y == 0 && f.width == screen_width
                        && f.height == screen_height && s.width == screen_width && s.height == screen_height) {
                        // Painted, it shows the frozen desktop under its veil
                        // along the bottom row; unpainted, black.
                        auto [black, of] = look.black_in_row(screen_height - 1);
                        if (black * 2 > of) {
                            std::lock_guard lock(mutex);
                            shown_early.insert("\"Region Capture\" whole over the screen, unpainted: " + std::to_string(black)
                                + " of " + std::to_string(of) + " pixels of the bottom row black");
                        }
                        first_frame.store(true);
                        return;
                    }
                    // A window the window manager took in has a frame and
                    // may have a taskbar entry, even one showing nothing;
                    // the session's overlay is taken in, cut to nothing,
                    // before its first frame.
                    if (s.empty() && !(seen.managed && !asked.load()))
                        continue;
                    std::lock_guard lock(mutex);
                    shown_early.insert("\"" + seen.title + "\" " + std::to_string(f.width) + "x" + std::to_string(f.height)
                        + " at (" + std::to_string(f.x) + "," + std::to_string(f.y) + "), showing " + std::to_string(s.width)
                        + "x" + std::to_string(s.height) + " at (" + std::to_string(s.x) + "," + std::to_string(s.y) + ")"
                        + (seen.managed ? ", framed by the window manager" : ""));
                }
                std::this_thread::sleep_for(1ms);
            }
        });
        // The look's connection serves one thread at a time.
        struct Joined {
            std::atomic<bool>& stop;
            std::thread& thread;
            void end()
            {
                stop.store(true);
                if (thread.joinable())
                    thread.join();
            }
            ~Joined() { end(); }
        } joined { stop, watch };

        ProgramTransport transport(program);
        ASSERT_TRUE(transport.ok()) << program.error_output();
        ASSERT_TRUE(GetParam().wait(home, program));
        asked.store(true);
        ASSERT_EQ(transport.call("start_region_capture_from_app"), "200 null");
        EXPECT_TRUE(wait_until([&] { return first_frame.load(); }, 30s))
            << "the overlay never came whole over the screen\n" << file_text(home.geometry_log()) << program.error_output();
        joined.end();
        {
            std::lock_guard lock(mutex);
            std::string list;
            for (const auto& line : shown_early)
                list += "  " + line + "\n";
            EXPECT_TRUE(shown_early.empty()) << "shown on the screen before the overlay's first frame:\n"
                                             << list << file_text(home.geometry_log());
        }

        tap(server.display(), XK_Escape);
        EXPECT_TRUE(wait_until([&] { return screen_given_back(look, program.pid()); }, 5s))
            << "the screen did not come back after Esc\n" << file_text(home.geometry_log());
    }

    INSTANTIATE_TEST_SUITE_P(AfterAStart, FirstSession,
        ::testing::Values(Moment { "while_the_overlay_warms_at_full_size", &overlay_warmed_at_full_size },
            Moment { "after_the_warm_ups", &warm_ups_over }),
        [](const ::testing::TestParamInfo<Moment>& info) { return std::string(info.param.name); });

    // A user who starts the program and presses Print at once (about a
    // second after the start, while the program still builds its windows,
    // before its tray) gets the overlay once the program can open it: the
    // key is pressed as the program's first window appears.
    TEST(FirstSessionKey, PrintPressedWhileTheProgramIsBuiltOpensTheOverlay)
    {
        OpenboxWithoutPrint keys;
        Desk desk;
        ASSERT_TRUE(desk.ready());
        Home& home = desk.home;
        testing::ProgramWindows& look = *desk.look;
        Display* display = desk.server.display();
        const std::size_t before = top_level_windows(display);

        Started program(home, { "--autostart" });
        // The keys are taken before any window of ours: a window counted
        // before that is the window manager's, still settling in.
        ASSERT_TRUE(wait_until(
            [&] {
                return top_level_windows(display) > before
                    && logged(home, "region keys taken before the windows are built", 0ms);
            },
            30s))
            << "the program made no window\n" << program.error_output();
        tap(display, XK_Print);
        EXPECT_FALSE(logged(home, "quiet tray start", 0ms)) << "the key came after the tray: it shows nothing of the start";
        EXPECT_TRUE(wait_until([&] { return overlay_whole(look, program.pid()); }, 30s))
            << "the Print key pressed during the start opened no overlay\n"
            << file_text(home.geometry_log()) << program.error_output();
        tap(display, XK_Escape);
        EXPECT_TRUE(wait_until([&] { return screen_given_back(look, program.pid()); }, 5s))
            << "the screen did not come back after Esc\n" << file_text(home.geometry_log());
    }

}
}
