// Helper windows on and off the glass of a real window manager. The
// on-glass composition of a hidden page window: during the ritual the
// window is shown off every screen, where no window manager takes it in and
// no pixel of it shows, and afterwards it is hidden again and whole at its
// next show. A feedback window's start-up warm-up
// shows it parked off-screen, where the window manager leaves it, cut or
// not, until it is asked onto the screen. The repair gate: a helper left on the
// screen while nothing uses it is hidden and parked by the ghost check the
// gate posts, and left alone while a session runs or its owner uses it. The
// overlay's warm-up keeps its hands off a window a session took over, and
// its idle ritual leaves it as the warm-up does, and a pass's step leaves
// it to a session that took it.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "capture/feedback/feedback_windows.h"
#include "capture/feedback/onglass_guard.h"
#include "capture/feedback/shot_toast.h"
#include "capture/region/overlay_prewarm.h"
#include "capture/region/region_session.h"
#include "needs.h"
#include "platform/clock.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "shell/fixture_pages.h"
#include "shell/shell.h"
#include "windowing/heal_gate.h"
#include "windowing/ghost_watchdog.h"
#include "windowing/window_helpers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>

// Xlib last: its macros would clash with the headers above.
#include "capture/x_server.h"
#include "program_windows.h"

#include <X11/extensions/shape.h>
#include <unistd.h>

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    constexpr std::uint32_t desktop_rgb = 0x802020;
    constexpr std::uint32_t window_rgb = 0x20c040;
    constexpr std::uint32_t dial_rgb = 0x2040c0;

    // The helpers' page, as every helper page is: transparent, and never
    // scrolling whatever size the window takes (a scrolling page draws its
    // scroll bar's marks into the window's corner).
    constexpr std::string_view helper_page
        = "<!doctype html><html style=\"overflow:hidden;background:transparent\"><body style=\"margin:0\"></body></html>";

    constexpr std::string_view opaque_toast_page
        = "<!doctype html><html style=\"overflow:hidden;background:#20c040\"><body style=\"margin:0\"></body></html>";

    // Xvfb with openbox, the desktop one colour, and a shell on it that
    // serves the helper page.
    struct ShellDesk {
        testing::XServer server { 400, 300, {}, true };
        shell::testing::FixturePages pages;
        std::unique_ptr<shell::Shell> shell;
        std::string error;

        ShellDesk()
        {
            for (auto tool : { "Xvfb", "openbox" })
                if (!testing::tool_available(tool))
                    error += std::string(tool) + " is not installed; ";
            if (!error.empty())
                return;
            if (!server.ok()) {
                error = server.error();
                return;
            }
            server.set_root_colour(desktop_rgb);
            ::setenv("DISPLAY", server.name().c_str(), 1);
            pages.add("/flash.html", std::string(helper_page));
            // Where nothing composites the toast's window is cut to what its
            // page draws: an opaque page keeps it whole.
            pages.add("/shot-toast.html", std::string(opaque_toast_page));
            auto made = shell::Shell::create({ .assets = pages.table() });
            if (!made)
                error = made.error();
            else
                shell = std::move(*made);
        }
        // The loop runs here; `drive`, which waits for it, on a thread; the
        // loop ends when `drive` returns.
        void run(const std::function<void()>& drive)
        {
            std::jthread driver;
            shell->run([&](const shell::RunEvent& event) {
                if (event.kind == shell::RunEventKind::ready && !driver.joinable())
                    driver = std::jthread([&] { drive(), shell->request_exit(0); });
            });
        }
    };

    // The desk with what a pass over the overlay works with.
    struct OverlayDesk : ShellDesk {
        RegionSessions sessions { platform::system_clock(), {} };
        std::unique_ptr<platform::WindowManager> manager = platform::make_linux_window_manager(server.name());
        std::unique_ptr<platform::WindowShape> shape = platform::make_linux_window_shape(server.name());
        struct Parts {
            testing::XServer& server;
            shell::Shell& shell;
            RegionSessions& sessions;
            platform::WindowManager* manager;
            platform::WindowShape* shape;
        };
        Parts parts() { return { server, *shell, sessions, manager.get(), shape.get() }; }
    };

    // A hidden helper with an opaque backdrop of `rgb`, the colour its
    // transparent page shows.
    shell::WindowDefinition helper(std::string label, std::uint32_t rgb)
    {
        return { .label = std::move(label), .url = "flash.html", .title = "helper", .size = { 120, 90 },
            .resizable = false, .decorations = false, .skip_taskbar = true, .visible = false, .focus = false,
            .focusable = false, .background_rgba = (rgb << 8) | 0xff };
    }

    // Every top-level window mapped or taken into a window manager's frame
    // while it watches, from the server's own notices: they queue however
    // late the watching thread runs, so a window mapped for a moment on a
    // loaded machine is counted all the same. Selected before the
    // constructor returns, so nothing done after it is missed.
    class MapNotices {
    public:
        explicit MapNotices(const std::string& display)
            : m_display(XOpenDisplay(display.c_str()))
        {
            if (!m_display)
                return;
            XSelectInput(m_display, DefaultRootWindow(m_display), SubstructureNotifyMask);
            XSync(m_display, False);
        }
        ~MapNotices()
        {
            if (m_display)
                XCloseDisplay(m_display);
        }
        MapNotices(const MapNotices&) = delete;
        MapNotices& operator=(const MapNotices&) = delete;
        bool ok() const { return m_display != nullptr; }

        // Takes in what has queued; from one thread.
        void drain()
        {
            while (m_display && XPending(m_display)) {
                XEvent event {};
                XNextEvent(m_display, &event);
                if (event.type == CreateNotify)
                    m_size[event.xcreatewindow.window] = { event.xcreatewindow.width, event.xcreatewindow.height };
                else if (event.type == ConfigureNotify)
                    m_size[event.xconfigure.window] = { event.xconfigure.width, event.xconfigure.height };
                else if (event.type == MapNotify)
                    m_mapped.push_back({ event.xmap.window, size_of(event.xmap.window) });
                else if (event.type == ReparentNotify && event.xreparent.parent != DefaultRootWindow(m_display))
                    m_framed.insert(event.xreparent.window);
            }
        }

        // After the last `drain`: the sizes this process's windows were
        // mapped at, and how many of them a window manager framed. Each
        // window is asked its process now; the watched ones outlive the run.
        std::pair<std::set<std::pair<int, int>>, int> of(pid_t pid)
        {
            std::set<std::pair<int, int>> sizes;
            int framed = 0;
            XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            for (const auto& [window, size] : m_mapped)
                if (testing::window_pid(m_display, window) == pid)
                    sizes.insert(size);
            for (Window window : m_framed)
                framed += testing::window_pid(m_display, window) == pid;
            XSync(m_display, False);
            XSetErrorHandler(previous);
            return { sizes, framed };
        }

    private:
        // As the notices left it, or as the window is now when it was made
        // and last moved before the watch began.
        std::pair<int, int> size_of(Window window)
        {
            if (auto known = m_size.find(window); known != m_size.end())
                return known->second;
            XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
            XWindowAttributes attributes {};
            const bool got = XGetWindowAttributes(m_display, window, &attributes);
            XSync(m_display, False);
            XSetErrorHandler(previous);
            return got ? std::pair { attributes.width, attributes.height } : std::pair { 0, 0 };
        }

        Display* m_display;
        std::map<Window, std::pair<int, int>> m_size;
        std::vector<std::pair<Window, std::pair<int, int>>> m_mapped;
        std::set<Window> m_framed;
    };

    // What a person could have seen of this process's windows while a run
    // went on: the sizes it was mapped at, from the server's notices, and
    // each look (every 2 ms, from a connection of its own) that found one
    // on the screen, or a notice that a window manager framed one.
    class ShownWatch {
    public:
        explicit ShownWatch(const std::string& display)
            : m_notices(std::make_unique<MapNotices>(display))
            , m_thread([this, display] {
                testing::ProgramWindows look(display);
                while (!m_stop.load()) {
                    m_notices->drain();
                    for (const testing::ProgramWindow& seen : look.of(::getpid())) {
                        std::lock_guard lock(m_mutex);
                        m_sizes.insert({ seen.frame.width, seen.frame.height });
                        const testing::WindowBox& f = seen.frame;
                        if (seen.managed || !seen.shown.empty())
                            m_seen.insert(fmt::format("\"{}\" {}x{} at ({},{}){}{}", seen.title, f.width, f.height, f.x, f.y,
                                seen.managed ? ", framed by the window manager" : "",
                                seen.shown.empty() ? "" : fmt::format(", showing {}x{}", seen.shown.width, seen.shown.height)));
                    }
                    std::this_thread::sleep_for(2ms);
                }
            })
        {
        }
        ~ShownWatch() { stop(); }
        void stop()
        {
            m_stop.store(true);
            if (!m_thread.joinable())
                return;
            m_thread.join();
            if (!m_notices->ok()) {
                m_seen.insert("no connection to watch the server's notices on");
                return;
            }
            m_notices->drain();
            auto [sizes, framed] = m_notices->of(::getpid());
            m_sizes.insert(sizes.begin(), sizes.end());
            if (framed > 0)
                m_seen.insert(fmt::format("{} window(s) framed by the window manager", framed));
        }
        // After `stop`.
        const std::set<std::pair<int, int>>& sizes() const { return m_sizes; }
        const std::set<std::string>& seen() const { return m_seen; }

    private:
        std::unique_ptr<MapNotices> m_notices;
        std::atomic<bool> m_stop { false };
        std::mutex m_mutex;
        std::set<std::pair<int, int>> m_sizes;
        std::set<std::string> m_seen;
        std::thread m_thread;
    };

    TEST(OnglassX11, TheRitualShowsTheWindowWhereNobodySeesItAndHidesItAgain)
    {
        ShellDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        testing::XServer& server = desk.server;
        shell::Shell* shell = desk.shell.get();
        auto manager = platform::make_linux_window_manager(server.name());
        auto shape = platform::make_linux_window_shape(server.name());

        // A hidden helper made ahead of use.
        shell::WindowDefinition probe = helper("probe", window_rgb);

        std::vector<std::string> failures, lines;
        std::vector<OnglassResult> results;
        std::set<std::string> seen;
        bool shown_during_runs = false;
        auto drive = [&] {
            auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
            auto created = shell->call_on_main([&] { return shell->create_window(probe).has_value(); }, 3s);
            if (!created.value_or(false))
                return fail("probe window not created");
            OnglassSeams seams {
                .sleep = [&](std::chrono::milliseconds d) {
                    std::this_thread::sleep_for(d);
                    return true;
                },
                .session_recent = [] { return false; },
                .log = [&](std::string_view line) { lines.emplace_back(line); },
            };
            // The first run meets a window never shown, without a native
            // window to measure; the second measures it.
            {
                ShownWatch watch(server.name());
                for (int run = 0; run < 2; ++run)
                    results.push_back(onglass_guard(shell_onglass_window(*shell, *manager, shape.get(), "probe"), seams, "[probe]", {}, {}));
                watch.stop();
                seen = watch.seen();
                shown_during_runs = !watch.sizes().empty();
            }
            auto visible = shell->call_on_main([&] { return shell->is_window_visible("probe").value_or(true); }, 3s);
            if (visible.value_or(true))
                fail("the window is still shown after the ritual");
            // Its next real show shows all of it, at once. The ritual leaves
            // the window at the size it asked for; a show gives it its size,
            // as every helper's show does.
            (void)shell->call_on_main([&] {
                (void)shell->set_window_size("probe", probe.size);
                (void)shell->set_window_position("probe", { 150, 120 });
                return shell->show_window_without_focus("probe").has_value();
            }, 3s);
            if (!server.wait_for([&] { return server.pixel_at(150 + 2, 120 + 2) == window_rgb
                    && server.pixel_at(150 + 117, 120 + 87) == window_rgb; }, 3000))
                fail("the window is not whole at its next show");
        };
        desk.run(drive);

        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
        EXPECT_TRUE(shown_during_runs) << "the ritual never mapped the window\n" << ::testing::PrintToString(lines);
        EXPECT_TRUE(seen.empty()) << "seen during the ritual: " << ::testing::PrintToString(seen);
        for (auto result : results)
            EXPECT_EQ(result, OnglassResult::composited) << ::testing::PrintToString(lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with(fmt::format("[probe] composited on-glass (aside 150ms) rect@uncloak=({},{},",
            windowing::parked_x, windowing::parked_y)))
            << lines.back();
    }

    TEST(OnglassX11, AWarmupsParkedWindowShowsNothingAtTheLeftEdgeAndAllOfItsNextShow)
    {
        ShellDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        testing::XServer& server = desk.server;
        shell::Shell* shell = desk.shell.get();
        auto shape = platform::make_linux_window_shape(server.name());
        auto cutting = make_shell_feedback_windows(*shell, shape.get());
        auto plain = make_shell_feedback_windows(*shell);

        // Whether any of the window's pixels show in the strip the window
        // manager leaves on the screen, looked for up to `bound`.
        auto seen_at_left_edge = [&](std::chrono::milliseconds bound) {
            auto until = std::chrono::steady_clock::now() + bound;
            do {
                for (int x : { 0, 5, 15 })
                    for (int y : { 5, 45, 85 })
                        if (server.pixel_at(x, y) == window_rgb)
                            return true;
                std::this_thread::sleep_for(20ms);
            } while (std::chrono::steady_clock::now() < until);
            return false;
        };
        // Whether the window manager took the window into a frame of its own.
        auto framed = [&](std::string_view label) {
            auto native = shell->call_on_main([&] { return shell->native_window(label); }, 3s);
            if (!native || !*native)
                return false;
            Window root = 0, parent = 0, *children = nullptr;
            unsigned count = 0;
            if (!XQueryTree(server.display(), Window(**native), &root, &parent, &children, &count))
                return false;
            if (children)
                XFree(children);
            return parent != root;
        };
        auto warm = [](FeedbackWindows& windows, std::string_view label) {
            windows.place(label, { windowing::parked_x, 0, 120, 90 });
            windows.show_cloaked(label);
            windows.place(label, { windowing::parked_x, 0, 120, 90 });
        };

        std::vector<std::string> failures;
        auto drive = [&] {
            auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
            for (auto* label : { "warm", "bare" }) {
                auto& windows = std::string_view(label) == "warm" ? *cutting : *plain;
                if (!windows.ensure(helper(label, window_rgb), true))
                    return fail(std::string(label) + " window not created");
            }
            // The warm-up of a window never shown before.
            cutting->cloak("warm");
            warm(*cutting, "warm");
            if (seen_at_left_edge(2s))
                fail("the cut warm-up shows at the screen's left edge");
            // The same window's real show while the warm-up still has it
            // cut: all of it shows.
            cutting->place("warm", { 150, 120, 120, 90 });
            cutting->show("warm");
            if (!server.wait_for([&] { return server.pixel_at(150 + 100, 120 + 70) == window_rgb; }, 10000))
                fail("the window is not whole at its real show");
            cutting->uncloak("warm");
            cutting->hide("warm");
            if (!server.wait_for([&] { return server.pixel_at(150 + 100, 120 + 70) == desktop_rgb; }, 10000))
                fail("the window did not leave");

            // Without the cut the parked window shows nothing either: shown
            // where no screen is, it is out of the window manager's hands,
            // which would pull it back until part of it is on the screen.
            warm(*plain, "bare");
            if (seen_at_left_edge(2s))
                fail("an uncut parked window shows at the screen's left edge");
            // Asked onto the screen while shown, it shows whole there, and
            // the window manager has it again: it framed the window.
            plain->place("bare", { 150, 120, 120, 90 });
            if (!server.wait_for([&] { return server.pixel_at(150 + 100, 120 + 70) == window_rgb; }, 10000))
                fail("the parked window is not whole where it was asked onto the screen");
            if (!server.wait_for([&] { return framed("bare"); }, 5000))
                fail("the window manager did not take the window asked onto the screen");
            plain->hide("bare");
        };
        desk.run(drive);

        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    }

    // A shell window as the X server has it: its place on the root, whether
    // it is mapped, and how many rectangles its outline has (none: cut).
    struct OnRoot {
        int x = 0, y = 0, width = 0, height = 0;
        bool viewable = false;
        int outline = -1;
        bool operator==(const OnRoot&) const = default;
    };
    std::ostream& operator<<(std::ostream& out, const OnRoot& r)
    {
        return out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << (r.viewable ? " mapped" : " unmapped")
                   << " outline " << r.outline << ")";
    }
    std::optional<OnRoot> on_root(testing::XServer& server, shell::Shell& shell, std::string_view label)
    {
        auto native = shell.call_on_main([&] { return shell.native_window(label); }, 3s);
        if (!native || !*native)
            return std::nullopt;
        Display* x = server.display();
        Window window = Window(**native);
        XWindowAttributes a {};
        if (!XGetWindowAttributes(x, window, &a))
            return std::nullopt;
        OnRoot r { 0, 0, a.width, a.height, a.map_state == IsViewable };
        Window child = 0;
        XTranslateCoordinates(x, window, DefaultRootWindow(x), 0, 0, &r.x, &r.y, &child);
        int ordering = 0;
        if (XRectangle* rects = XShapeGetRectangles(x, window, ShapeBounding, &r.outline, &ordering))
            XFree(rects);
        return r;
    }

    // The toast's program on this desk: the settings it was given, the whole
    // screen as the work area, a page that listens, no thumbnail.
    struct DeskToastHost final : ShotToastHost {
        settings::AppSettings record;
        settings::AppSettings settings() override { return record; }
        ToastScreen screen() override { return ToastScreen { platform::ScreenEdges { 0, 0, 400, 300 }, 1.0 }; }
        std::string thumbnail(const RgbaImage&) override { return {}; }
        bool page_ready() override { return true; }
    };

    TEST(OnglassX11, TheToastsWarmUpsLeaveARealToastWholeOnItsCorner)
    {
        ShellDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        testing::XServer& server = desk.server;
        shell::Shell* shell = desk.shell.get();
        auto shape = platform::make_linux_window_shape(server.name());
        auto windows = make_shell_feedback_windows(*shell, shape.get());

        std::mutex jobs_mutex;
        std::vector<std::jthread> jobs;
        std::vector<std::string> lines;
        settings::AppSettings record;
        record.feedback_thumbnail = true;
        record.toast_corner = "bottom-right";
        auto host = std::make_shared<DeskToastHost>();
        host->record = record;
        ShotToast toast { {
            .windows = windows.get(),
            .spawn = [&](std::function<void()> work) {
                std::lock_guard lock(jobs_mutex);
                jobs.emplace_back(std::move(work));
            },
            .host = host,
            .log = [&](std::string_view line) {
                std::lock_guard lock(jobs_mutex);
                lines.emplace_back(line);
            },
        } };
        // Waits for every thread the toast started, and the ones they started.
        auto settle = [&] {
            for (;;) {
                std::vector<std::jthread> running;
                {
                    std::lock_guard lock(jobs_mutex);
                    running.swap(jobs);
                }
                if (running.empty())
                    return;
            }
        };
        auto image = std::make_shared<RgbaImage>(RgbaImage::blank(16, 10));
        // On its corner, mapped and not cut: its outline is its whole
        // rectangle, or what its page draws once the shell has cut it to that
        // on a screen without a compositor.
        auto whole_on_corner = [](const std::optional<OnRoot>& seen) {
            return seen && seen->x == 92 && seen->y == 52 && seen->width == 300 && seen->height == 240 && seen->viewable
                && seen->outline > 0;
        };

        std::vector<std::string> failures;
        auto drive = [&] {
            auto fail = [&](std::string what, std::optional<OnRoot> seen) {
                failures.push_back(what + ": " + (seen ? ::testing::PrintToString(*seen) : "no window"));
            };
            auto at_corner = [&] {
                std::optional<OnRoot> seen;
                bool reached = server.wait_for([&] { return whole_on_corner(seen = on_root(server, *shell, shot_toast_label)); }, 5000);
                return std::pair { reached, seen };
            };
            // A capture's toast right after start, before the start-up
            // warm-up got to the window.
            toast.show_shot_toast(image, std::nullopt, std::nullopt);
            settle();
            if (auto [reached, seen] = at_corner(); !reached)
                return fail("the first toast never reached its corner", seen);
            (void)toast.prewarm();
            std::this_thread::sleep_for(300ms);
            if (auto seen = on_root(server, *shell, shot_toast_label); !whole_on_corner(seen))
                fail("the start-up warm-up moved or cut the toast shown before it", seen);

            // Its end warms the window again: hidden, whole, and the next
            // toast shows at once, whole, on its corner.
            toast.hide_shot_toast();
            settle();
            std::optional<OnRoot> seen;
            if (!server.wait_for([&] { return (seen = on_root(server, *shell, shot_toast_label)) && !seen->viewable; }, 3000))
                fail("the window is not hidden after the warm-up that follows the hide", seen);
            toast.show_shot_toast(image, std::nullopt, std::nullopt);
            settle();
            if (auto [reached, seen] = at_corner(); !reached)
                fail("the toast after the warm-up is not whole on its corner", seen);
            toast.hide_shot_toast();
            settle();
        };
        desk.run(drive);

        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures) << ::testing::PrintToString(lines);
    }

    TEST(HealGateX11, AGhostLeftOnGlassIsHiddenAndParkedOnlyWhenNothingUsesIt)
    {
        ShellDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        testing::XServer& server = desk.server;
        shell::Shell* shell = desk.shell.get();

        std::atomic<bool> recent { false }, flash_in_use { false };
        std::vector<std::string> lines;
        std::mutex lines_mutex;
        windowing::HealGate gate { {
            .now_ms = [] { return std::uint64_t(1'700'000'000'000); },
            .session_recent = [&] { return recent.load(); },
            .post = [&](std::function<void()> step) {
                shell->run_on_main(std::move(step));
                return true;
            },
            .ghost_check = [&](std::string_view reason, std::optional<std::string_view> label) {
                auto table = windowing::ghost_table({
                    .countdown_active = [] { return true; },
                    .flash_recent = [&] { return flash_in_use.load(); },
                });
                auto windows = windowing::shell_ghost_windows(*shell);
                windowing::ghost_window_watchdog(table, *windows, reason, label, [&](std::string_view line) {
                    std::lock_guard lock(lines_mutex);
                    lines.emplace_back(line);
                });
            },
        } };

        std::vector<std::string> failures;
        auto drive = [&] {
            auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
            auto shown = shell->call_on_main(
                [&] {
                    for (auto [label, rgb, x, y] : { std::tuple { "flash", window_rgb, 40, 30 },
                             std::tuple { "countdown", dial_rgb, 220, 160 } }) {
                        if (!shell->create_window(helper(label, rgb)))
                            return false;
                        (void)shell->set_window_position(label, { x, y });
                        (void)shell->show_window_without_focus(label);
                    }
                    return true;
                },
                10s);
            if (!shown.value_or(false))
                return fail("helper windows not shown");
            auto flash_on_glass = [&] { return server.pixel_at(100, 75) == window_rgb; };
            auto dial_on_glass = [&] { return server.pixel_at(280, 205) == dial_rgb; };
            // Two fresh web views' first paint: long on a loaded machine.
            if (!server.wait_for([&] { return flash_on_glass() && dial_on_glass(); }, 20000))
                return fail("the helpers never reached the screen");

            // Held back: a session under way, then a flash still fading.
            // Each check runs on the main thread and reads the flash's use
            // when it runs: the queue is waited through before the use
            // changes, or a loaded main thread runs the check after it.
            auto checked = [&] {
                if (!shell->call_on_main([] { return true; }, 10s))
                    fail("the main thread did not run the check");
                std::this_thread::sleep_for(400ms);
            };
            recent = true;
            gate.heal_on_main_unless_busy("close", "flash");
            checked();
            if (!flash_on_glass())
                fail("the check ran while a region session was recent");
            recent = false;
            flash_in_use = true;
            gate.heal_on_main_unless_busy("close", "flash");
            checked();
            if (!flash_on_glass())
                fail("the check hid a flash in use");

            // Nothing holds it back: the flash leaves the glass; the dial,
            // whose countdown runs, stays.
            flash_in_use = false;
            gate.heal_on_main_unless_busy("startup");
            if (!server.wait_for([&] { return server.pixel_at(100, 75) == desktop_rgb; }, 10000))
                fail("the ghost flash is still on the screen");
            auto parked = shell->call_on_main([&] {
                auto at = shell->window_position("flash");
                return std::pair { shell->is_window_visible("flash").value_or(true), at ? at->x : 0 };
            });
            if (!parked || parked->first)
                fail("the ghost flash is still shown");
            else if (parked->second != windowing::parked_x)
                fail("the ghost flash is not parked: x=" + std::to_string(parked->second));
            if (!dial_on_glass())
                fail("the dial of a running countdown was taken off the screen");
        };
        desk.run(drive);

        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures) << ::testing::PrintToString(lines);
        ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
        // Where it was; its size is what the web view made of it.
        EXPECT_TRUE(lines[0].starts_with("[ghost] 'flash' visible while not in use after startup rect=(40,30,"))
            << lines[0];
        EXPECT_TRUE(lines[0].ends_with(") -> hide+park")) << lines[0];
    }

    // The warm-up decides each step before it makes it, and a session may
    // take the overlay over in between: a re-park or hide decided before the
    // session began must leave the window shown where the session put it.
    TEST(OverlayPrewarmX11, StepsMadeAfterASessionTookTheWindowLeaveItWhereTheSessionShowedIt)
    {
        ShellDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        testing::XServer& server = desk.server;
        shell::Shell* shell = desk.shell.get();
        auto manager = platform::make_linux_window_manager(server.name());

        struct Case {
            const char* name;
            bool session;
        };
        std::vector<std::string> failures;
        auto drive = [&] {
            auto fail = [&](const Case& c, std::string what) { failures.push_back(std::string(c.name) + ": " + what); };
            if (!shell->call_on_main([&] { return shell->create_window(helper("overlay", window_rgb)).has_value(); }, 3s)
                     .value_or(false))
                return failures.push_back("overlay window not created");
            auto on_glass = [&] { return server.pixel_at(60, 45) == window_rgb; };
            for (const Case& c : { Case { "session", true }, Case { "warm-up alone", false } }) {
                // Shown at the corner the way a session shows it.
                (void)shell->call_on_main([&] {
                    (void)shell->set_window_position("overlay", { 0, 0 });
                    return shell->show_window_without_focus("overlay").has_value();
                }, 3s);
                if (!server.wait_for(on_glass, 5000)) {
                    fail(c, "the window never showed");
                    continue;
                }
                auto window = shell_prewarm_window(*shell, *manager, nullptr, [&c] { return c.session; });
                window->move_no_activate(windowing::parked_x, windowing::parked_y, 120, 90);
                window->hide();
                auto shown = shell->call_on_main([&] { return shell->is_window_visible("overlay").value_or(false); }, 3s);
                if (c.session) {
                    std::this_thread::sleep_for(500ms);
                    if (!shown.value_or(false) || !on_glass())
                        fail(c, "the warm-up moved or hid the session's window");
                } else if (shown.value_or(true) || !server.wait_for([&] { return !on_glass(); }, 3000)) {
                    fail(c, "the warm-up's steps did not park and hide the window");
                }
            }
        };
        desk.run(drive);
        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    }

    // The idle refresh composes the overlay with its ritual alone, so the
    // ritual must leave the window as the warm-up would: hidden, at its
    // place and size, and whole at its next show, which sets neither.
    TEST(OverlayPrewarmX11, TheIdleRitualLeavesTheOverlayHiddenAtItsPlaceAndWholeAtItsNextShow)
    {
        OverlayDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        auto [server, shell, sessions, manager, shape] = desk.parts();
        const shell::Position place { 150, 100 };
        const shell::Size shown_size { 120, 90 };

        std::vector<std::string> failures;
        auto drive = [&] {
            auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
            auto show = [&] { return shell.show_window_without_focus("overlay").has_value(); };
            auto whole = [&] {
                return server.pixel_at(place.x + 2, place.y + 2) == window_rgb
                    && server.pixel_at(place.x + shown_size.width - 3, place.y + shown_size.height - 3)
                    == window_rgb;
            };
            // Shown once and hidden again, as the start-up's warm-up leaves it.
            auto made = shell.call_on_main(
                [&] {
                    return shell.create_window(helper("overlay", window_rgb)).has_value()
                        && shell.set_window_position("overlay", place).has_value() && show();
                },
                3s);
            if (!made.value_or(false) || !server.wait_for(whole, 5000))
                return fail("overlay window not shown");
            (void)shell.call_on_main([&] { return shell.hide_window("overlay").has_value(); }, 3s);
            if (!server.wait_for([&] { return !whole(); }, 5000))
                return fail("overlay window not hidden");
            auto size
                = shell
                      .call_on_main([&] { return shell.window_size("overlay").value_or(shell::Size {}); }, 3s)
                      .value_or(shell::Size {});
            auto result = refresh_overlay_onglass(
                shell, *manager, shape, sessions, nullptr, platform::system_clock());
            if (result != OnglassResult::composited)
                fail("the ritual did not compose the window");
            if (sessions.last_onglass_composite_ms.load() == 0)
                fail("the composition was not stamped");
            auto after = shell.call_on_main(
                [&] {
                    return std::tuple { shell.is_window_visible("overlay").value_or(true),
                        shell.window_position("overlay").value_or(shell::Position {}),
                        shell.window_size("overlay").value_or(shell::Size {}) };
                },
                3s);
            if (!after)
                return fail("the main thread did not answer");
            auto [shown, at, large] = *after;
            if (shown)
                fail("the window was left shown");
            if (at.x != place.x || at.y != place.y || large != size)
                fail(fmt::format("left at ({},{}) {}x{}, was {}x{}", at.x, at.y, large.width, large.height,
                    size.width, size.height));
            (void)shell.call_on_main(show, 3s);
            if (!server.wait_for(whole, 5000))
                fail("the next show did not put the whole window on glass at its place");
        };
        desk.run(drive);
        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    }

    // The overlay's page is laid out at the session's size while hidden: its
    // pass on glass shows it at that size, off every screen, so the page is
    // not laid out at a smaller size, which a session started during the
    // pass, or the first one after it, would have to lay out again.
    TEST(OverlayPrewarmX11, TheOverlaysPassOnGlassShowsItWhereNobodySeesItAtItsSize)
    {
        OverlayDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        auto [server, shell, sessions, manager, shape] = desk.parts();
        const shell::Size size { 300, 200 };

        std::vector<std::string> failures;
        auto drive = [&] {
            auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
            auto made = shell.call_on_main(
                [&] {
                    return shell.create_window(helper("overlay", window_rgb)).has_value()
                        && shell.set_window_size("overlay", size).has_value()
                        && shell.set_window_position("overlay", { 50, 40 }).has_value()
                        && shell.show_window_without_focus("overlay").has_value();
                },
                3s);
            if (!made.value_or(false) || !server.wait_for([&] { return server.pixel_at(340, 230) == window_rgb; }, 5000))
                return fail("overlay window not shown");
            (void)shell.call_on_main([&] { return shell.hide_window("overlay").has_value(); }, 3s);
            if (!server.wait_for([&] { return server.pixel_at(340, 230) == desktop_rgb; }, 5000))
                return fail("overlay window not hidden");

            ShownWatch watch(server.name());
            if (refresh_overlay_onglass(shell, *manager, shape, sessions, nullptr, platform::system_clock())
                != OnglassResult::composited)
                fail("the pass did not compose the window");
            watch.stop();
            if (watch.sizes().empty())
                fail("the pass never mapped the window");
            for (auto [w, h] : watch.sizes())
                if (w != size.width || h != size.height)
                    fail(fmt::format("the pass showed the window at {}x{}, not {}x{}", w, h, size.width, size.height));
            for (const auto& line : watch.seen())
                fail("seen during the pass: " + line);
        };
        desk.run(drive);
        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    }

    // A pass decides each step on its own thread, and a session may take the
    // overlay over before the step reaches the main thread: a step to the
    // step aside that lands after the session showed the window must leave
    // it where the session put it, or the session's first frame paints into
    // a window off every screen.
    TEST(OverlayPrewarmX11, APassStepLandingAfterASessionTookTheWindowLeavesItWhereTheSessionShowedIt)
    {
        ShellDesk desk;
        ASSERT_TRUE(desk.shell) << desk.error;
        testing::XServer& server = desk.server;
        shell::Shell& shell = *desk.shell;
        auto manager = platform::make_linux_window_manager(server.name());
        // No smaller than a web view window gets (200x200).
        const platform::ScreenBox session { 150, 60, 230, 220 };

        std::vector<std::string> failures;
        auto drive = [&] {
            auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
            auto whole = [&] {
                return server.pixel_at(session.x + 2, session.y + 2) == window_rgb
                    && server.pixel_at(session.x + session.width - 3, session.y + session.height - 3) == window_rgb;
            };
            auto made = shell.call_on_main(
                [&] {
                    return shell.create_window(helper("overlay", window_rgb)).has_value()
                        && shell.set_window_size("overlay", { session.width, session.height }).has_value()
                        && shell.set_window_position("overlay", { session.x, session.y }).has_value()
                        && shell.show_window_without_focus("overlay").has_value();
                },
                3s);
            if (!made.value_or(false) || !server.wait_for(whole, 5000))
                return fail("the session's window never showed");
            auto window = shell_onglass_window(shell, *manager, nullptr, "overlay", [] { return true; });
            window->move_aside();
            std::this_thread::sleep_for(500ms);
            if (!whole())
                fail("the pass's step moved the session's window away");
            auto size = shell.call_on_main([&] { return shell.window_size("overlay").value_or(shell::Size {}); }, 3s);
            if (!size || size->width != session.width || size->height != session.height)
                fail("the pass's step resized the session's window");
        };
        desk.run(drive);
        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    }
}
}
