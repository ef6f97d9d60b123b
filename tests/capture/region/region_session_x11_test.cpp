// gtest first: Xlib's macros (None, Status) would break its headers.
#include <gtest/gtest.h>

#include "capture/program_support.h"
#include "capture/x_server.h"
#include "needs.h"
#include "platform/fakes.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    using testing::Program;

    std::string name_of(Display* display, Window window)
    {
        std::string name;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
        if (XGetWindowProperty(display, window, net_name, 0, 256, False, AnyPropertyType, &type, &format, &count,
                &after, &data)
                == Success
            && data)
            name = reinterpret_cast<char*>(data);
        if (data)
            XFree(data);
        if (name.empty()) {
            char* fetched = nullptr;
            if (XFetchName(display, window, &fetched) && fetched) {
                name = fetched;
                XFree(fetched);
            }
        }
        return name;
    }

    // A viewable window titled `title` anywhere below the root, or 0. Other
    // tests share the display, so a window may vanish during the walk: its
    // errors are ignored rather than ending the test process.
    Window find_window(Display* display, const std::string& title)
    {
        static std::once_flag quiet;
        std::call_once(quiet, [] { XSetErrorHandler([](Display*, XErrorEvent*) { return 0; }); });
        std::function<Window(Window, int)> walk = [&](Window w, int depth) -> Window {
            XWindowAttributes attrs {};
            if (depth > 0 && name_of(display, w) == title && XGetWindowAttributes(display, w, &attrs)
                && attrs.map_state == IsViewable)
                return w;
            if (depth >= 3)
                return 0;
            Window root, parent, *children = nullptr;
            unsigned int n = 0;
            if (!XQueryTree(display, w, &root, &parent, &children, &n))
                return 0;
            Window found = 0;
            for (unsigned int i = 0; i < n && !found; ++i)
                found = walk(children[i], depth + 1);
            if (children)
                XFree(children);
            return found;
        };
        return walk(DefaultRootWindow(display), 0);
    }

    std::string fmt_window(Window window, const std::string& title, const XWindowAttributes& attrs)
    {
        std::ostringstream out;
        out << " [0x" << std::hex << window << std::dec << " \"" << title << "\" " << attrs.x << "," << attrs.y << " "
            << attrs.width << "x" << attrs.height << (attrs.override_redirect ? " override" : "") << "]";
        return out.str();
    }

    struct Geometry {
        int x = 0, y = 0;
        unsigned width = 0, height = 0;
        bool operator==(const Geometry&) const = default;
    };
    std::ostream& operator<<(std::ostream& out, const Geometry& g)
    {
        return out << "(" << g.x << "," << g.y << " " << g.width << "x" << g.height << ")";
    }

    Geometry desktop_geometry(Display* display, Window window)
    {
        XWindowAttributes attrs {};
        XGetWindowAttributes(display, window, &attrs);
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
        return { x, y, static_cast<unsigned>(attrs.width), static_cast<unsigned>(attrs.height) };
    }

    // The session's overlay and freeze window, once the overlay covers the
    // whole 640×200 desktop (up to 15 s); `covering` false when it never did.
    struct SessionWindows {
        Window overlay = 0, freeze = 0;
        bool covering = false;
    };
    SessionWindows wait_for_session_windows(testing::XServer& server)
    {
        Display* display = server.display();
        SessionWindows found;
        found.covering = server.wait_for(
            [&] {
                found.overlay = find_window(display, "Region Capture");
                found.freeze = find_window(display, "OrvaneFreezeWindow");
                return found.overlay && found.freeze
                    && desktop_geometry(display, found.overlay) == Geometry { 0, 0, 640, 200 };
            },
            15000);
        return found;
    }

    // The viewable top-level windows over (x, y), topmost first, each with
    // the title of the window it frames, for a failure's message.
    std::string windows_over(Display* display, int x, int y)
    {
        (void)find_window(display, ""); // installs the quiet error handler
        std::string out;
        Window root, parent, *children = nullptr;
        unsigned int n = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &n))
            return "(no tree)";
        for (unsigned int i = n; i-- > 0;) {
            XWindowAttributes attrs {};
            if (!XGetWindowAttributes(display, children[i], &attrs) || attrs.map_state != IsViewable)
                continue;
            if (x < attrs.x || y < attrs.y || x >= attrs.x + attrs.width || y >= attrs.y + attrs.height)
                continue;
            std::string title = name_of(display, children[i]);
            Window r, p, *inner = nullptr;
            unsigned int m = 0;
            if (title.empty() && XQueryTree(display, children[i], &r, &p, &inner, &m))
                for (unsigned int j = 0; j < m && title.empty(); ++j)
                    title = name_of(display, inner[j]);
            if (inner)
                XFree(inner);
            out += fmt_window(children[i], title, attrs);
        }
        if (children)
            XFree(children);
        return out.empty() ? "(none)" : out;
    }

    // Two monitors side by side under openbox, and the program on them,
    // answering its test transport.
    class RegionProgramX11 : public ::testing::Test {
    protected:
        void SetUp() override
        {
            ASSERT_TRUE(testing::tool_available("Xvfb"));
            ASSERT_TRUE(testing::tool_available("xrandr"));
            ASSERT_TRUE(testing::tool_available("openbox"));
            ASSERT_TRUE(testing::tool_available("curl"));
            ASSERT_TRUE(server.ok()) << server.error();
            program = std::make_unique<Program>(server.name(), home.path());
            ASSERT_TRUE(program->ok());
            ASSERT_TRUE(program->transport(20s)) << program->errors();
            ASSERT_TRUE(server.wait_for([&] { return program->call("app_theme", "{}").starts_with("200 "); }, 20000))
                << program->errors();
            // The cases read the screen's pixels, which a warm-up's window
            // standing at the top left for a moment would cover.
            ASSERT_TRUE(testing::warmed_up(*program, 30s));
        }
        // A session started by command: the overlay covers both monitors,
        // and below it the freeze window shows the screen as it was.
        void start_by_command_shows_the_frozen_pixels();
        // Another program's window straddling the two monitors, 0x123456.
        // The program's main window comes up at start on the right monitor
        // and on a loaded machine can come, or raise itself, after this one
        // and cover it: it is put in the tray once it is up.
        Window open_straddling_window()
        {
            EXPECT_TRUE(server.wait_for([&] { return find_window(server.display(), "Orvane") != 0; }, 30000))
                << program->errors();
            // Asked again while it stands: a show still under way when the
            // first ask came maps it once more.
            auto asked = std::chrono::steady_clock::now() - std::chrono::seconds(2);
            EXPECT_TRUE(server.wait_for(
                [&] {
                    if (find_window(server.display(), "Orvane") == 0)
                        return true;
                    if (std::chrono::steady_clock::now() - asked >= std::chrono::seconds(1)) {
                        EXPECT_EQ(program->call("hide_main_to_tray", "{}"), "200 null");
                        asked = std::chrono::steady_clock::now();
                    }
                    return false;
                },
                30000))
                << program->errors();
            return server.open_window(300, 40, 80, 80, 0x123456, false);
        }

        testing::XServer server { 640, 200, { { "left", 0, 0, 320, 200 }, { "right", 320, 0, 320, 200 } }, true };
        testing::ScratchFolder home;
        std::unique_ptr<Program> program;
    };

    void RegionProgramX11::start_by_command_shows_the_frozen_pixels()
    {
        server.set_root_colour(0x00ff00);
        Window other = open_straddling_window();
        // A compositor draws the new desktop a little later: the session
        // starts once the screen shows it, as a person's would.
        ASSERT_TRUE(server.wait_for(
            [&] { return server.pixel_at(10, 10) == 0x00ff00u && server.pixel_at(330, 60) == 0x123456u; }, 10000))
            << std::hex << server.pixel_at(10, 10) << " " << server.pixel_at(330, 60) << std::dec
            << ", over it:" << windows_over(server.display(), 330, 60);

        ASSERT_EQ(program->call("get_frozen_image", "{}"), "400 No frozen image") << program->errors();
        ASSERT_EQ(program->call("start_region_capture_from_app", "{}"), "200 null") << program->errors();

        Display* display = server.display();
        auto [overlay, freeze, covering] = wait_for_session_windows(server);
        ASSERT_TRUE(covering) << program->errors() << " overlay=" << (overlay ? desktop_geometry(display, overlay) : Geometry {});
        EXPECT_EQ(desktop_geometry(display, freeze), (Geometry { 0, 0, 640, 200 }));

        auto answer = program->call("get_frozen_image", "{}");
        EXPECT_TRUE(answer.starts_with("200 \"orvane://localhost/frozen-image/")) << answer;
        EXPECT_NE(answer.find("?w=640&h=200\""), std::string::npos) << answer;

        // A page that reports ready late has its overlay mapped once more
        // (what it drew never reached the window shown before): the overlay
        // is put out of the way only after the page drew the frozen screen.
        EXPECT_TRUE(server.wait_for(
            [&] { return program->errors().find("[perf region] page first-paint") != std::string::npos; }, 20000))
            << program->errors();

        // The desktop changes below; the freeze window keeps the frozen
        // pixels, which show once the overlay is out of the way.
        XSetWindowBackground(display, other, 0xabcdef);
        XClearWindow(display, other);
        XUnmapWindow(display, overlay);
        XSync(display, False);
        // The freeze window repaints what the overlay uncovered from the
        // program's main loop, which a loaded machine runs late.
        EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(330, 60) == 0x123456; }, 10000))
            << std::hex << server.pixel_at(330, 60) << std::dec << ", over it:" << windows_over(display, 330, 60)
            << "\n" << program->errors();
        EXPECT_TRUE(server.wait_for([&] { return server.pixel_at(10, 10) == 0x00ff00u; }, 10000))
            << std::hex << server.pixel_at(10, 10) << std::dec << ", over it:" << windows_over(display, 10, 10);

        ASSERT_EQ(program->call("cancel_region_capture", R"({"reason":"esc-webview"})"), "200 null");
        EXPECT_TRUE(server.wait_for([&] { return !server.viewable(freeze); }));
        EXPECT_EQ(program->call("get_frozen_image", "{}"), "400 No frozen image");
    }

    TEST_F(RegionProgramX11, StartByCommandCoversBothMonitorsWithTheFrozenPixels)
    {
        start_by_command_shows_the_frozen_pixels();
    }

    // The atoms named in the window's _NET_WM_STATE.
    std::vector<std::string> wm_states(Display* display, Window window)
    {
        std::vector<std::string> names;
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        Atom state = XInternAtom(display, "_NET_WM_STATE", False);
        if (XGetWindowProperty(display, window, state, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data)
                == Success
            && data && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < count; ++i)
                if (char* name = XGetAtomName(display, atoms[i])) {
                    names.emplace_back(name);
                    XFree(name);
                }
        }
        if (data)
            XFree(data);
        return names;
    }

    // The overlay page paints the frozen image itself, opaque, so a
    // compositor changes nothing the user sees.
    TEST_F(RegionProgramX11, StartByCommandUnderACompositorCoversBothMonitorsWithTheFrozenPixels)
    {
        ASSERT_TRUE(testing::tool_available("picom"));
        auto failed = server.start_compositor();
        ASSERT_TRUE(failed.empty()) << failed;
        start_by_command_shows_the_frozen_pixels();
    }

    // The overlay page draws the frozen screen itself, from the pixels the
    // back end handed its web process through shared memory: its first
    // report has no fetch in it, and with the freeze window gone and the
    // desktop changed, the overlay still shows the screen as it was, dimmed.
    TEST_F(RegionProgramX11, TheOverlayPagePaintsTheFrozenPixelsHandedOverThroughSharedMemory)
    {
        server.set_root_colour(0x00ff00);
        Window other = open_straddling_window();
        ASSERT_TRUE(server.wait_for(
            [&] { return server.pixel_at(10, 10) == 0x00ff00u && server.pixel_at(330, 60) == 0x123456u; }, 10000));
        ASSERT_EQ(program->call("start_region_capture_from_app", "{}"), "200 null");
        Display* display = server.display();
        Window freeze = 0;
        std::string report;
        ASSERT_TRUE(server.wait_for(
            [&] {
                freeze = find_window(display, "OrvaneFreezeWindow");
                auto errors = program->errors();
                auto at = errors.find("[perf region] page first-paint");
                if (at != std::string::npos)
                    report = errors.substr(at, errors.find('\n', at) - at);
                return freeze && !report.empty();
            },
            20000))
            << program->errors();
        EXPECT_NE(program->errors().find("stage pixels taken by the page"), std::string::npos) << program->errors();
        EXPECT_EQ(report.find("fetching="), std::string::npos) << report;
        EXPECT_NE(report.find("fetched="), std::string::npos) << report;

        XUnmapWindow(display, freeze);
        XSetWindowBackground(display, other, 0xabcdef);
        XClearWindow(display, other);
        XSync(display, False);
        // The page shows the frozen colour, dimmed (black at 45 %: each
        // channel keeps 55 %) or lit where the window under the pointer is
        // picked out; never the desktop's new colour.
        auto dimmed = [](std::uint32_t colour) {
            std::uint32_t out = 0;
            for (int shift : { 16, 8, 0 })
                out |= std::uint32_t(std::lround(((colour >> shift) & 0xff) * 0.55)) << shift;
            return out;
        };
        auto near = [](std::uint32_t a, std::uint32_t b) {
            for (int shift : { 16, 8, 0 })
                if (std::abs(int((a >> shift) & 0xff) - int((b >> shift) & 0xff)) > 3)
                    return false;
            return true;
        };
        auto frozen = [&](std::uint32_t shown, std::uint32_t colour) { return near(shown, colour) || near(shown, dimmed(colour)); };
        struct Spot {
            int x, y;
            std::uint32_t colour;
        };
        std::initializer_list<Spot> const spots { { 330, 60, 0x123456u }, { 10, 10, 0x00ff00u }, { 630, 190, 0x00ff00u } };
        // On a loaded machine the painted frame can reach the screen well
        // after the page's report; the desktop's new colour never counts.
        server.wait_for(
            [&] {
                return std::ranges::all_of(spots, [&](Spot const& s) { return frozen(server.pixel_at(s.x, s.y), s.colour); });
            },
            20000);
        for (auto [x, y, colour] : spots)
            EXPECT_TRUE(frozen(server.pixel_at(x, y), colour))
                << std::hex << "at " << std::dec << x << "," << y << std::hex << ": " << server.pixel_at(x, y)
                << ", frozen " << colour << " or " << dimmed(colour);
        ASSERT_EQ(program->call("cancel_region_capture", R"({"reason":"esc-webview"})"), "200 null");
    }

    // A window property of 32-bit items; empty when missing.
    std::vector<unsigned long> property_of(Display* display, Window window, const char* name, Atom kind)
    {
        std::vector<unsigned long> items;
        Atom type;
        int format;
        unsigned long count = 0, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 1024, False, kind, &type,
                &format, &count, &after, &data)
                == Success
            && data && format == 32)
            items.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        if (data)
            XFree(data);
        return items;
    }

    bool in_topmost_band(Display* display, Window client)
    {
        auto states = property_of(display, client, "_NET_WM_STATE", XA_ATOM);
        return std::ranges::find(states, XInternAtom(display, "_NET_WM_STATE_ABOVE", False)) != states.end();
    }

    Window active_window(Display* display)
    {
        auto active = property_of(display, DefaultRootWindow(display), "_NET_ACTIVE_WINDOW", XA_WINDOW);
        return active.empty() ? 0 : Window(active.front());
    }

    // Where the server stacks the top-level holding `client` among the
    // root's children, bottom first; -1 when not found.
    int stacking_place(Display* display, Window client)
    {
        return testing::stacking_index(display, testing::top_level_of(display, client));
    }

    // Where the window manager says it stacks `client` among the windows it
    // manages, bottom first; -1 when it does not list it.
    int listed_place(Display* display, Window client)
    {
        auto list = property_of(display, DefaultRootWindow(display), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        auto at = std::ranges::find(list, client);
        return at == list.end() ? -1 : int(at - list.begin());
    }

    // Both views of the stacking and the focus, for a failure's message.
    std::string stacking_report(Display* display, Window overlay, Window other, Window freeze)
    {
        std::ostringstream out;
        out << "places (server, bottom first): overlay " << stacking_place(display, overlay) << ", freeze "
            << stacking_place(display, freeze) << ", the user's window " << stacking_place(display, other)
            << "; listed by the window manager: overlay " << listed_place(display, overlay) << ", the user's window "
            << listed_place(display, other) << "; active 0x" << std::hex << active_window(display) << ", the user's 0x"
            << other << std::dec << "; over (10,10):" << windows_over(display, 10, 10);
        return out.str();
    }

    std::size_t times_in(const std::string& text, std::string_view line)
    {
        std::size_t found = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
            ++found;
        return found;
    }

    std::string geometry_log(const std::filesystem::path& home);

    // When the user starts the session: seconds after the program, once its
    // start-up has warmed the overlay twice (shown off glass, hidden again),
    // or while a warm-up has it shown, which the session then takes over.
    enum class SessionStart { none, after_warm_ups, during_warm_up };
    const char* name_of(SessionStart start)
    {
        return start == SessionStart::after_warm_ups ? "after_warm_ups"
            : start == SessionStart::during_warm_up  ? "during_warm_up"
                                                     : "none";
    }
    void PrintTo(SessionStart start, std::ostream* out) { *out << name_of(start); }

    // Two monitors side by side under openbox and the program on them,
    // answering its test transport, when the session is to start as the
    // parameter says.
    class WarmUpTimedX11 : public ::testing::TestWithParam<SessionStart> {
    protected:
        // `environment`: variables the program starts with besides its own.
        void start_program(std::vector<std::string> environment = {})
        {
            ASSERT_TRUE(testing::tool_available("Xvfb"));
            ASSERT_TRUE(testing::tool_available("xrandr"));
            ASSERT_TRUE(testing::tool_available("openbox"));
            ASSERT_TRUE(testing::tool_available("curl"));
            ASSERT_TRUE(server.ok()) << server.error();
            running = std::make_unique<Program>(server.name(), home.path(), std::move(environment));
            Program& program = *running;
            ASSERT_TRUE(program.transport(20s)) << program.errors();
            ASSERT_TRUE(server.wait_for([&] { return program.call("app_theme", "{}").starts_with("200 "); }, 20000))
                << program.errors();
            if (GetParam() == SessionStart::after_warm_ups) {
                ASSERT_TRUE(server.wait_for(
                    [&] { return times_in(program.errors(), "[overlay-prewarm] start-up warm-up over") >= 1; }, 30000))
                    << program.errors();
            } else {
                ASSERT_TRUE(
                    server.wait_for([&] { return find_window(server.display(), "Region Capture") != 0; }, 30000))
                    << program.errors();
                ASSERT_EQ(times_in(program.errors(), "[overlay-prewarm] warmed at"), 0u) << program.errors();
            }
        }

        testing::XServer server { 640, 200, { { "left", 0, 0, 320, 200 }, { "right", 320, 0, 320, 200 } }, true };
        testing::ScratchFolder home;
        std::unique_ptr<Program> running;
    };

    class RegionSafeModeX11 : public WarmUpTimedX11 { };

    // At safe-mode level 2 the overlay covers every monitor as usual but
    // stays out of the topmost band; shown for the session, it still comes
    // over the window the user was working in, without taking its focus,
    // with the frozen screen directly below it.
    TEST_P(RegionSafeModeX11, AtLevelTwoTheOverlayCoversTheDesktopWithoutBeingTopmost)
    {
        ASSERT_NO_FATAL_FAILURE(start_program({ "VELSTRAND_SAFE_MODE=2" }));
        Program& program = *running;
        Display* display = server.display();
        // Another program's window, where the user was working: it comes up
        // after the overlay's warm-up showed it and takes the focus.
        Window editor = server.open_window(0, 0, 640, 200, 0x123456, false);
        ASSERT_TRUE(server.wait_for([&] { return active_window(display) == editor; })) << active_window(display);

        ASSERT_EQ(program.call("start_region_capture_from_app", "{}"), "200 null");
        auto [overlay, freeze, covering] = wait_for_session_windows(server);
        ASSERT_TRUE(covering) << program.errors() << " overlay=" << (overlay ? desktop_geometry(display, overlay) : Geometry {});
        if (GetParam() == SessionStart::during_warm_up) {
            EXPECT_NE(geometry_log(home.path()).find("[overlay-prewarm] ABORT: capture session started"),
                std::string::npos)
                << "the session did not take the overlay from a warm-up\n" << geometry_log(home.path());
        }
        EXPECT_NE(program.errors().find("[capture] overlay stage 2 (virtual desktop 640x200, topmost=false)"),
            std::string::npos)
            << program.errors();
        EXPECT_TRUE(server.wait_for([&] {
            return stacking_place(display, overlay) > stacking_place(display, editor)
                && listed_place(display, overlay) > listed_place(display, editor)
                && stacking_place(display, freeze) + 1 == stacking_place(display, overlay);
        })) << stacking_report(display, overlay, editor, freeze);
        EXPECT_FALSE(in_topmost_band(display, overlay));
        EXPECT_EQ(active_window(display), editor) << stacking_report(display, overlay, editor, freeze);
        EXPECT_EQ(program.call("cancel_region_capture", R"({"reason":"test"})"), "200 null");
    }

    INSTANTIATE_TEST_SUITE_P(Sessions, RegionSafeModeX11,
        ::testing::Values(SessionStart::after_warm_ups, SessionStart::during_warm_up),
        [](const ::testing::TestParamInfo<SessionStart>& info) { return std::string(name_of(info.param)); });

    class OverlayListsX11 : public WarmUpTimedX11 { };

    // The overlay stays off the taskbar and the pager in every session: one
    // that takes it over from its warm-up, one that finds it warmed and
    // hidden, and the next one after that session's end.
    TEST_P(OverlayListsX11, TheOverlayOfEverySessionStaysOffTheTaskbarAndThePager)
    {
        ASSERT_NO_FATAL_FAILURE(start_program());
        Program& program = *running;
        Display* display = server.display();
        auto off_the_lists = [&](Window overlay) {
            auto states = wm_states(display, overlay);
            auto has = [&](std::string_view name) { return std::ranges::find(states, name) != states.end(); };
            return has("_NET_WM_STATE_SKIP_TASKBAR") && has("_NET_WM_STATE_SKIP_PAGER");
        };
        auto join = [](const std::vector<std::string>& names) {
            std::string out;
            for (const auto& name : names)
                out += name + " ";
            return out;
        };
        for (int session = 1; session <= 2; ++session) {
            SCOPED_TRACE(session);
            ASSERT_EQ(program.call("start_region_capture_from_app", "{}"), "200 null") << program.errors();
            auto windows = wait_for_session_windows(server);
            ASSERT_TRUE(windows.covering) << program.errors();
            // The window manager answers the requests in its own time.
            EXPECT_TRUE(server.wait_for([&] { return off_the_lists(windows.overlay); }, 3000))
                << join(wm_states(display, windows.overlay));
            ASSERT_EQ(program.call("cancel_region_capture", R"({"reason":"test"})"), "200 null");
            ASSERT_TRUE(server.wait_for([&] { return !server.viewable(windows.freeze); }, 10000));
            ASSERT_TRUE(server.wait_for([&] { return !find_window(display, "Region Capture"); }, 10000));
        }
    }

    INSTANTIATE_TEST_SUITE_P(Sessions, OverlayListsX11,
        ::testing::Values(SessionStart::after_warm_ups, SessionStart::during_warm_up),
        [](const ::testing::TestParamInfo<SessionStart>& info) { return std::string(name_of(info.param)); });

    std::string geometry_log(const std::filesystem::path& home)
    {
        std::ifstream in(home / "tmp" / ("orvane-" + std::to_string(::getuid())) / "orvane-geom.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    struct Point {
        int x = 0, y = 0;
        bool operator==(const Point&) const = default;
    };
    std::ostream& operator<<(std::ostream& out, const Point& p) { return out << "(" << p.x << "," << p.y << ")"; }

    // Moves the pointer as a mouse does, in small relative steps; where it ended.
    Point push_pointer(Display* display, int dx, int dy)
    {
        for (int i = 0; i < 10; ++i) {
            XTestFakeRelativeMotionEvent(display, dx / 10, dy / 10, 0);
            XSync(display, False);
        }
        Window root, child;
        int x = 0, y = 0, wx, wy;
        unsigned mask;
        XQueryPointer(display, DefaultRootWindow(display), &root, &child, &x, &y, &wx, &wy, &mask);
        return { x, y };
    }

    // A crash of the overlay page's web process must not leave the pointer
    // trapped in a clip nobody can lift, nor a frozen screen nobody can close.
    TEST_F(RegionProgramX11, TheOverlayPageDyingEndsTheSessionAndFreesThePointer)
    {
        ASSERT_EQ(program->call("start_region_capture_from_app", "{}"), "200 null");
        Display* display = server.display();
        Window freeze = 0;
        ASSERT_TRUE(server.wait_for(
            [&] {
                freeze = find_window(display, "OrvaneFreezeWindow");
                return freeze && find_window(display, "Region Capture");
            },
            15000))
            << program->errors();

        // The windows can show before the frozen image is stored; the clip is
        // refused until the session holds it.
        ASSERT_TRUE(server.wait_for(
            [&] { return program->call("get_frozen_image", "{}").starts_with("200 "); }, 15000))
            << program->errors();

        XWarpPointer(display, 0, DefaultRootWindow(display), 0, 0, 0, 0, 300, 100);
        XSync(display, False);
        ASSERT_EQ(program->call("set_region_cursor_clip", R"({"rect":[250,50,400,150]})"), "200 null");
        ASSERT_EQ(push_pointer(display, 300, 0), (Point { 399, 100 }))
            << program->errors() << geometry_log(home.path());

        // WebKit may keep a spare web process ready for the next page, so
        // there can be more than the one all our pages share: all go.
        auto processes = program->web_processes();
        ASSERT_FALSE(processes.empty());
        for (pid_t process : processes)
            ASSERT_EQ(::kill(process, SIGKILL), 0);

        EXPECT_TRUE(server.wait_for([&] { return !server.viewable(freeze); }, 10000)) << program->errors();
        EXPECT_TRUE(server.wait_for([&] { return push_pointer(display, 100, 0).x > 400; }, 10000))
            << program->errors();
        EXPECT_EQ(program->call("get_frozen_image", "{}"), "400 No frozen image");
        EXPECT_NE(program->errors().find("[shell] page of overlay gone"), std::string::npos) << program->errors();

        // The page is loaded again: the next session shows the overlay.
        std::this_thread::sleep_for(500ms);
        ASSERT_EQ(program->call("start_region_capture_from_app", "{}"), "200 null");
        EXPECT_TRUE(server.wait_for([&] { return find_window(display, "Region Capture") != 0; }, 15000))
            << program->errors();
        EXPECT_NE(program->errors().find("[shell] loading the page of overlay again"), std::string::npos)
            << program->errors();
        (void)program->call("cancel_region_capture", R"({"reason":"test"})");
    }

    // The main road from the keyboard: the region hotkey (Print Screen by
    // default) pressed on the real display opens a session. No window
    // manager: the stock openbox binds Print to its own screenshot tool,
    // which makes the key a conflict (as it should).
    TEST(RegionSessionX11, PrintScreenOpensTheRegionSession)
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        testing::XServer server(640, 200, {}, false);
        ASSERT_TRUE(server.ok()) << server.error();
        testing::ScratchFolder home;
        Program program(server.name(), home.path());
        ASSERT_TRUE(program.ok());
        ASSERT_TRUE(program.transport(20s)) << program.errors();
        ASSERT_TRUE(server.wait_for([&] { return program.call("app_theme", "{}").starts_with("200 "); }, 20000))
            << program.errors();
        ASSERT_TRUE(server.wait_for(
            [&] { return program.call("get_hotkey_conflicts", "{}").starts_with("200 "); }, 20000))
            << program.errors();

        Display* display = server.display();
        KeyCode print = XKeysymToKeycode(display, XK_Print);
        ASSERT_NE(print, 0);
        Window freeze = 0;
        // The grab is made by a start-up step: press until the session opens.
        ASSERT_TRUE(server.wait_for(
            [&] {
                XTestFakeKeyEvent(display, print, True, CurrentTime);
                XTestFakeKeyEvent(display, print, False, CurrentTime);
                XSync(display, False);
                std::this_thread::sleep_for(300ms);
                freeze = find_window(display, "OrvaneFreezeWindow");
                return freeze != 0;
            },
            15000))
            << program.errors();
        EXPECT_TRUE(program.call("get_frozen_image", "{}").starts_with("200 \"orvane://localhost/frozen-image/"));
        ASSERT_EQ(program.call("cancel_region_capture", R"({"reason":"esc-webview"})"), "200 null");
    }

}
}
