// The main window and the window helpers on a real window manager: a private
// Xvfb with openbox (frames, maximise, stacking, focus) and two RandR
// monitors where placement matters.

#include <gtest/gtest.h>

#include "needs.h"
#include "platform/desktop_windows.h"
#include "platform/fakes.h"
#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "platform/window_stack.h"
#include "clipboard/clip_popup_window.h"
#include "shell/shell.h"
#include "windowing/main_commands.h"
#include "windowing/main_placement.h"
#include "windowing/main_window.h"
#include "windowing/soft_heal.h"
#include "windowing/window_helpers.h"

#include <fmt/format.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

// Xlib last: its macros would clash with the headers above.
#include "capture/x_server.h"
#include <X11/extensions/shape.h>

using namespace std::chrono_literals;

namespace orvane::windowing {
namespace {

bool wait_until(const std::function<bool()>& test, std::chrono::milliseconds bound = 5s)
{
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        if (test())
            return true;
        std::this_thread::sleep_for(20ms);
    }
    return test();
}

shell::WindowDefinition main_definition(bool visible = true)
{
    return { .label = "main", .url = "index.html", .title = "Orvane", .size = { 800, 600 },
        .position = shell::Position { 100, 100 }, .decorations = false, .visible = visible };
}

// A shell on the private server whose loop runs while `drive` runs on a
// thread of its own; the failures it collects are reported after the loop.
struct Desktop {
    testing::XServer server;
    std::unique_ptr<shell::Shell> shell;
    std::unique_ptr<platform::WindowManager> manager;
    // The placement's monitors and pointer; gone before the server is.
    std::unique_ptr<platform::ScreenGrab> screens;
    std::unique_ptr<platform::DesktopWindows> pointer;

    Desktop(int width, int height, std::vector<testing::MonitorSpec> monitors)
        : server(width, height, std::move(monitors), true)
    {
    }

    ::testing::AssertionResult start()
    {
        if (!server.ok())
            return ::testing::AssertionFailure() << server.error();
        ::setenv("DISPLAY", server.name().c_str(), 1);
        auto made = shell::Shell::create({});
        if (!made)
            return ::testing::AssertionFailure() << made.error();
        shell = std::move(*made);
        manager = platform::make_linux_window_manager(server.name());
        return ::testing::AssertionSuccess();
    }

    // Runs the loop until `drive` returns.
    void run(const std::function<void()>& drive)
    {
        std::thread driver;
        shell->run([&](const shell::RunEvent& event) {
            if (event.kind != shell::RunEventKind::ready)
                return;
            driver = std::thread([&] {
                drive();
                shell->request_exit(0);
            });
        });
        if (driver.joinable())
            driver.join();
    }

    using Fail = std::function<void(std::string)>;
    // Runs the loop until `drive` returns and answers the failures it noted.
    std::vector<std::string> drive(const std::function<void(const Fail&)>& drive)
    {
        std::vector<std::string> failures;
        run([&] { drive([&](std::string what) { failures.push_back(std::move(what)); }); });
        return failures;
    }

    // Makes the main window and brings it up with the focus.
    bool open_main(MainWindow& main)
    {
        if (!create(main_definition()))
            return false;
        main.restore();
        return wait_until([&] { return focused("main"); });
    }

    template<class F> auto on_main(F task) { return shell->call_on_main(std::move(task), 3s); }

    bool create(shell::WindowDefinition definition)
    {
        return on_main([this, definition] { return shell->create_window(definition).has_value(); }).value_or(false);
    }

    bool query(std::string_view label, std::expected<bool, std::string> (shell::Shell::*ask)(std::string_view) const)
    {
        std::string name(label);
        return on_main([this, name, ask] { return (shell.get()->*ask)(name).value_or(false); }).value_or(false);
    }
    bool visible(std::string_view label) { return query(label, &shell::Shell::is_window_visible); }
    bool focused(std::string_view label) { return query(label, &shell::Shell::is_window_focused); }
    bool maximized(std::string_view label) { return query(label, &shell::Shell::is_window_maximized); }
    std::uint64_t native(std::string_view label)
    {
        std::string name(label);
        return on_main([this, name] { return shell->native_window(name).value_or(0); }).value_or(0);
    }
};

TEST(MainWindowX11, HideForCaptureBringsAMaximisedActiveWindowBackAsItWas)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    std::vector<std::string> failures;
    desktop.run([&] {
        auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
        MainWindow main({ .shell = desktop.shell.get(), .window_manager = desktop.manager.get(), .log = [](std::string_view) {} });
        if (!desktop.open_main(main))
            return fail("restore did not focus the main window");
        desktop.on_main([&] { return desktop.shell->set_window_maximized("main", true).has_value(); });
        if (!wait_until([&] { return desktop.maximized("main"); }))
            return fail("the window manager did not maximise the window");

        if (!main.hide_for_capture())
            fail("a shown window was not reported hidden for the capture");
        if (!wait_until([&] { return !desktop.visible("main") && !desktop.server.viewable(Window(desktop.native("main"))); }))
            fail("still on screen during the capture");
        // A second hide before the restore keeps the first one's state.
        (void)main.hide_for_capture();
        if (!main.restore_after_capture())
            fail("a window that had the focus did not say it takes the foreground back");
        if (!wait_until([&] { return desktop.visible("main") && desktop.maximized("main") && desktop.focused("main"); }))
            fail("after the capture: not back maximised and active");
        // A restore without a hide does nothing, and leaves the foreground to others.
        if (main.restore_after_capture())
            fail("a restore without a hide claimed the foreground");

        // Hidden to the tray: hidden again, no restore follows.
        main.hide_to_tray();
        if (!wait_until([&] { return !desktop.visible("main"); }))
            fail("hide to tray left the window shown");
        if (main.hide_for_capture())
            fail("a window in the tray was reported shown");
        if (main.hide_for_capture_when_shown())
            fail("the stricter hide reported a window in the tray shown");
        main.restore_after_capture();
        std::this_thread::sleep_for(300ms);
        if (desktop.visible("main"))
            fail("a capture brought a window in the tray back");

        // Minimised: left alone.
        main.restore();
        wait_until([&] { return desktop.visible("main"); });
        main.minimize();
        auto id = desktop.native("main");
        if (!wait_until([&] { return desktop.manager->minimized(id); }))
            fail("minimise did not iconify the window");
        else if (main.hide_for_capture())
            fail("a minimised window was hidden for the capture");
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The window is made shown; the start-up's own show comes later, from its
// steps. A hide the user asked for in between must stand, and a capture
// under way (a region key pressed as the program starts) must not have the
// window put over its overlay: the capture's end brings it forward.
TEST(MainWindowX11, TheStartUpsShowLeavesAWindowPutInTheTrayThereAndWaitsForACaptureUnderWay)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    auto failures = desktop.drive([&](const Desktop::Fail& fail) {
        MainWindow main({ .shell = desktop.shell.get(), .window_manager = desktop.manager.get(), .log = [](std::string_view) {} });
        if (!desktop.create(main_definition()) || !wait_until([&] { return desktop.visible("main"); }))
            return fail("the window made shown is not shown");
        auto off_screen = [&] { return !desktop.visible("main") && !desktop.server.viewable(Window(desktop.native("main"))); };
        auto forward = [&] { return wait_until([&] { return desktop.visible("main") && desktop.focused("main"); }); };

        (void)main.hide_for_capture();
        main.restore_at_start();
        std::this_thread::sleep_for(500ms);
        if (!off_screen())
            fail("the start-up's show put the window on the screen during the capture");
        main.restore_after_capture();
        if (!forward())
            fail("the capture's end did not bring the window forward");

        main.hide_to_tray();
        main.restore_at_start();
        std::this_thread::sleep_for(500ms);
        if (!off_screen())
            fail("the start-up's show brought back a window put in the tray");
        // Shown from the tray since: the start-up's show brings it forward.
        main.restore();
        main.restore_at_start();
        if (!forward())
            fail("a window shown again was not brought forward");
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The user moved the window, then put it in the tray: it comes back where
// they left it, each time.
TEST(MainWindowX11, AWindowShownFromTheTrayComesBackWhereItWas)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(1280, 720, {});
    ASSERT_TRUE(desktop.start());
    auto failures = desktop.drive([&](const Desktop::Fail& fail) {
        MainWindow main({ .shell = desktop.shell.get(), .window_manager = desktop.manager.get(), .log = [](std::string_view) {} });
        // Made as the program makes it, with no place of its own: the window
        // manager places it at each show.
        auto unplaced = main_definition();
        unplaced.position.reset();
        unplaced.size = { 980, 680 };
        if (!desktop.create(unplaced))
            return fail("the main window was not made");
        main.restore();
        if (!wait_until([&] { return desktop.focused("main"); }))
            return fail("the main window did not come up");
        auto place = [&] {
            auto rect = desktop.manager->outer_rect(desktop.native("main"));
            return rect ? fmt::format("{},{} {}x{}", rect->x, rect->y, rect->width, rect->height) : std::string("none");
        };
        // Moved as the window manager moves it, from outside the toolkit.
        std::system(fmt::format("DISPLAY={} xdotool windowmove {} 40 30", desktop.server.name(), desktop.native("main")).c_str());
        if (!wait_until([&] { return place() == "40,30 980x680"; }))
            return fail("the window was not moved: " + place());
        (void)desktop.on_main([&] {
            main.record_place();
            return true;
        });
        for (int round = 0; round < 2; ++round) {
            main.hide_to_tray();
            if (!wait_until([&] { return !desktop.visible("main"); }))
                return fail("the window was not hidden");
            main.restore();
            if (!wait_until([&] { return desktop.visible("main") && place() == "40,30 980x680"; }, 3s))
                fail(fmt::format("round {}: shown again at {}", round, place()));
        }
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(MainWindowX11, TopmostHelperStaysAboveANewWindowWithoutTakingTheFocus)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    std::vector<std::string> failures;
    desktop.run([&] {
        auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
        MainWindow main({ .shell = desktop.shell.get(), .window_manager = desktop.manager.get(), .log = [](std::string_view) {} });
        if (!desktop.open_main(main))
            return fail("main not focused");
        shell::WindowDefinition toast { .label = "shot-toast", .url = "index.html", .title = "toast", .size = { 300, 200 },
            .resizable = false, .decorations = false, .skip_taskbar = true, .visible = false, .focus = false,
            .focusable = false };
        if (!desktop.create(toast))
            return fail("toast not created");
        auto placed = desktop.on_main([&] {
            return set_topmost_noactivate(*desktop.shell, *desktop.manager, "shot-toast", { 900, 700, 300, 200 })
                .has_value();
        });
        if (!placed.value_or(false))
            fail("set_topmost_noactivate failed");
        if (!wait_until([&] { return desktop.visible("shot-toast"); }))
            return fail("toast not shown");
        std::this_thread::sleep_for(300ms);
        if (!desktop.focused("main") || desktop.focused("shot-toast"))
            fail("the topmost helper took the focus");

        // Another program's window mapped over the same place.
        auto other = desktop.server.open_window(850, 650, 500, 300, 0x336699, false);
        auto stack = platform::make_linux_window_stack(desktop.server.name());
        auto toast_id = desktop.native("shot-toast");
        bool above = wait_until([&] {
            auto windows = stack->top_windows();
            if (!windows)
                return false;
            int toast_at = -1, other_at = -1;
            for (int i = 0; i < int(windows->size()); ++i) {
                if ((*windows)[i].id == toast_id)
                    toast_at = i;
                if ((*windows)[i].id == other)
                    other_at = i;
            }
            return toast_at >= 0 && other_at >= 0 && toast_at < other_at;
        });
        if (!above)
            fail("the new window went above the topmost helper");
        auto desktop_windows = platform::make_linux_desktop_windows(desktop.server.name());
        if (desktop_windows->active_window() == toast_id)
            fail("the helper became the active window");
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(MainWindowX11, CloseRequestHidesToTheTrayAndKeepsTheWindow)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    std::mutex mutex;
    std::vector<std::string> lines;
    MainWindow main({ .shell = desktop.shell.get(),
        .window_manager = desktop.manager.get(),
        .close_to_tray = [] { return true; },
        .log = [&](std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        } });
    desktop.shell->add_window_event_handler([&](std::string_view label, shell::WindowEventKind kind) {
        return label == "main" ? main.on_event(kind) : shell::WindowEventResponse::none;
    });
    std::vector<std::string> failures;
    desktop.run([&] {
        auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
        if (!desktop.create(main_definition()))
            return fail("main window not created");
        main.restore();
        if (!wait_until([&] { return desktop.visible("main"); }))
            return fail("main not shown");
        // As the window manager's close button or Alt+F4 asks.
        desktop.on_main([&] { return desktop.shell->close_window("main").has_value(); });
        if (!wait_until([&] { return !desktop.visible("main"); }))
            fail("the close request did not hide the window");
        if (!desktop.on_main([&] { return desktop.shell->has_window("main"); }).value_or(false))
            fail("the close request destroyed the window");
        if (main.shown())
            fail("still marked shown");
        // The tray's Show finds it again.
        main.restore();
        if (!wait_until([&] { return desktop.visible("main"); }))
            fail("the window could not be shown again");
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    std::lock_guard lock(mutex);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "[main] hide to tray: close requested (Alt+F4 / taskbar)"), lines.end());
}

TEST(MainWindowX11, ASignInStartShowsTheWindowWithoutTheFocusAndShowTakesItFromAnotherProgram)
{
    // Xvfb and openbox: the desktop does not start without either.
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    auto failures = desktop.drive([&](const Desktop::Fail& fail) {
        auto desk = platform::make_linux_desktop_windows(desktop.server.name());
        // What the user is typing into when the session starts the program.
        auto editor = desktop.server.open_window(500, 300, 400, 300, 0x884422, false);
        desktop.manager->activate(editor);
        if (!wait_until([&] { return desk->active_window() == editor; }))
            return fail("the other program's window did not get the focus");
        MainWindow main({ .shell = desktop.shell.get(), .window_manager = desktop.manager.get(), .log = [](std::string_view) {} });
        if (!desktop.create(main_definition(false)))
            return fail("main window not created");
        main.show_without_focus();
        if (!wait_until([&] { return desktop.visible("main"); }))
            return fail("the sign-in start did not show the window");
        std::this_thread::sleep_for(400ms);
        if (desk->active_window() != editor || desktop.focused("main"))
            fail("the sign-in start took the focus from the other program");
        if (!main.shown())
            fail("a window shown at sign-in is not marked shown");
        // The tray's Show brings it to the front over the other program.
        main.restore();
        auto id = desktop.native("main");
        if (!wait_until([&] { return desk->active_window() == id && desktop.focused("main"); }))
            fail("Show did not take the focus from the other program");
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(MainWindowX11, GhostWatchdogHidesAndParksIdleHelpersAndLeavesOnesInUse)
{
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    std::vector<std::string> lines;
    auto failures = desktop.drive([&](const Desktop::Fail& fail) {
        auto helper = [](std::string label, int x, bool visible) {
            return shell::WindowDefinition { .label = std::move(label), .url = "index.html", .title = "helper",
                .size = { 300, 200 }, .position = shell::Position { x, 100 }, .resizable = false, .decorations = false,
                .skip_taskbar = true, .visible = visible, .focus = false, .focusable = false };
        };
        // A toast left on screen, a dock hidden where a show would put it on
        // screen, a flash already parked, and a countdown on screen in use.
        for (auto definition : { helper("shot-toast", 900, true), helper("dock", 100, false),
                 helper("flash", parked_x, false), helper("countdown", 400, true) })
            if (!desktop.create(definition))
                return fail("helper not created: " + definition.label);
        if (!wait_until([&] { return desktop.visible("shot-toast") && desktop.visible("countdown"); }))
            return fail("helpers not shown");
        auto table = ghost_table({ .countdown_active = [] { return true; } });
        desktop.on_main([&] {
            auto windows = shell_ghost_windows(*desktop.shell);
            ghost_window_watchdog(table, *windows, "test", std::nullopt, [&](std::string_view line) { lines.emplace_back(line); });
            return true;
        });
        auto left = [&](std::string label) {
            return desktop.on_main([&, label] { return desktop.shell->window_position(label).value_or(shell::Position {}).x; })
                .value_or(0);
        };
        if (!wait_until([&] { return !desktop.visible("shot-toast"); }))
            fail("the idle toast is still shown");
        if (left("shot-toast") != parked_x)
            fail("the idle toast was not parked: x=" + std::to_string(left("shot-toast")));
        if (left("dock") != parked_x)
            fail("the hidden dock on screen was not parked: x=" + std::to_string(left("dock")));
        if (!desktop.visible("countdown"))
            fail("the countdown in use was hidden");
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    ASSERT_EQ(lines.size(), 2u) << ::testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("[ghost] 'dock' hidden on screen after test rect=(100,", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("[ghost] 'shot-toast' visible while not in use after test rect=(", 0), 0u) << lines[1];
}

TEST(MainWindowX11, CloseRequestWithoutCloseToTrayEndsTheProgram)
{
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    MainWindow main({ .shell = desktop.shell.get(), .window_manager = desktop.manager.get(),
        .close_to_tray = [] { return false; }, .log = [](std::string_view) {} });
    desktop.shell->add_window_event_handler([&](std::string_view label, shell::WindowEventKind kind) {
        return label == "main" ? main.on_event(kind) : shell::WindowEventResponse::none;
    });
    auto failures = desktop.drive([&](const Desktop::Fail& fail) {
        if (!desktop.open_main(main))
            return fail("main not focused");
        desktop.on_main([&] { return desktop.shell->close_window("main").has_value(); });
        if (!wait_until([&] { return desktop.shell->is_ending(); }))
            fail("the close request did not end the program");
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

// The _GTK_THEME_VARIANT text of `window`, or "" when it has none.
std::string theme_property(Display* display, Window window)
{
    Atom property = XInternAtom(display, "_GTK_THEME_VARIANT", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    XGetWindowProperty(display, window, property, 0, 64, False, AnyPropertyType, &type, &format, &count, &after, &data);
    std::string text = data ? std::string(reinterpret_cast<const char*>(data), count) : std::string();
    if (data)
        XFree(data);
    return text;
}

TEST(MainWindowX11, TitleBarAppearanceSetsTheFramesThemeAndOtherWordsFollowTheDesktop)
{
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    auto failures = desktop.drive([&](const Desktop::Fail& fail) {
        if (!desktop.create(main_definition()))
            return fail("main window not created");
        auto id = Window(desktop.native("main"));
        const std::vector<std::pair<std::string, std::string>> cases = {
            { "dark", "dark" }, { "light", "light" }, { "Dark", "" }, { "system", "" }, { "dark", "dark" }, { "", "" },
        };
        for (const auto& [mode, expected] : cases) {
            desktop.manager->set_theme_variant(id, titlebar_theme(mode));
            bool ok = desktop.server.wait_for([&] { return theme_property(desktop.server.display(), id) == expected; });
            if (!ok)
                fail(fmt::format("mode \"{}\": the frame's theme is \"{}\", not \"{}\"", mode,
                    theme_property(desktop.server.display(), id), expected));
        }
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

std::string read_file(const std::filesystem::path& path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Starts a main window placed from `geom` on `desktop` and answers its outer
// rectangle once shown.
std::optional<platform::ScreenRect> place_and_show(
    Desktop& desktop, const std::filesystem::path& geom, std::unique_ptr<MainWindow>& main, std::vector<std::string>& lines)
{
    desktop.screens = platform::make_linux_screen_grab(desktop.server.name());
    desktop.pointer = platform::make_linux_desktop_windows(desktop.server.name());
    main = std::make_unique<MainWindow>(MainWindowInputs {
        .shell = desktop.shell.get(),
        .window_manager = desktop.manager.get(),
        .desktop = desktop.pointer.get(),
        .screens = desktop.screens.get(),
        .geom_path = [geom] { return std::optional(geom); },
        .log = [&lines](std::string_view line) { lines.emplace_back(line); },
    });
    if (!desktop.create(main_definition(false)))
        return std::nullopt;
    desktop.on_main([&] {
        main->place_at_startup();
        return true;
    });
    main->restore();
    auto id = desktop.native("main");
    std::optional<platform::ScreenRect> rect;
    wait_until([&] {
        rect = desktop.manager->outer_rect(id);
        return desktop.visible("main") && rect && rect->width == 800;
    });
    std::this_thread::sleep_for(300ms);
    return desktop.manager->outer_rect(id);
}

TEST(MainWindowX11, ClipPopupOpensAtItsPlaceAboveWithItsRoundedPanelAndLeavesTheFocus)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    std::vector<std::string> failures;
    auto shape = platform::make_linux_window_shape(desktop.server.name());
    clipboard::ClipPopupState state;
    desktop.run([&] {
        auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
        MainWindow main({ .shell = desktop.shell.get(), .window_manager = desktop.manager.get(), .log = [](std::string_view) {} });
        if (!desktop.open_main(main))
            return fail("main not focused");
        shell::WindowDefinition popup { .label = std::string(clipboard::clip_popup_label), .url = "index.html",
            .title = "clips", .size = { 200, 100 }, .resizable = false, .decorations = false, .skip_taskbar = true,
            .visible = false, .focus = false };
        if (!desktop.create(popup))
            return fail("popup not created");
        std::vector<std::string> lines;
        std::thread watch;
        state.shown = true;
        desktop.on_main([&] {
            auto window = clipboard::make_clip_popup_window(*desktop.shell, *desktop.manager);
            auto set_area = clipboard::clip_popup_window_area(*desktop.shell, *shape);
            auto native = desktop.shell->native_window(clipboard::clip_popup_label).value_or(0);
            // The panel's outline on the real shape; the window manager places
            // a newly mapped window by its own rules, and the watch puts it
            // back, as it does in the program.
            struct Host final : clipboard::ClipPopupShowHost {
                std::function<void()> round;
                std::function<void(std::uint64_t, const platform::ScreenRect&)> watch;
                double corner_radius() override { return 10.0; }
                void apply_round_region() override { round(); }
                void force_foreground(std::string_view) override { }
                void start_drift_watch(std::uint64_t generation, const platform::ScreenRect& intended) override
                {
                    watch(generation, intended);
                }
            } host;
            host.round = [&] { clipboard::apply_clip_popup_round_region(state, set_area); };
            host.watch = [&, native](std::uint64_t generation, const platform::ScreenRect& intended) {
                watch = std::thread([&, native, generation, intended] {
                    auto began = std::chrono::steady_clock::now();
                    clipboard::clip_popup_drift_watch(
                        { .state = &state,
                            .outer_rect = [&, native] { return desktop.manager->outer_rect(native); },
                            .reassert = [&, native](const platform::ScreenRect& rect) {
                                (void)desktop.manager->set_topmost_noactivate(native, rect);
                            },
                            .elapsed = [began] {
                                return std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - began);
                            },
                            .sleep = [](std::chrono::milliseconds time) { std::this_thread::sleep_for(time); } },
                        generation, intended);
                });
            };
            clipboard::ClipPopupSteps steps {
                .state = &state,
                .host = &host,
                .log = [&](std::string_view line) { lines.emplace_back(line); },
            };
            clipboard::clip_popup_after_show({ .scale = 1.0, .width = 656, .height = 480, .x = 300, .y = 200,
                                              .panel_width = 340, .no_activate = true, .placed_left = true,
                                              .claim = clipboard::OpeningClaim(state) },
                *window, steps);
            return true;
        });
        auto id = desktop.native(clipboard::clip_popup_label);
        if (!wait_until([&] { return desktop.visible(clipboard::clip_popup_label); }))
            return fail("the popup is not shown");
        if (!wait_until([&] {
                auto rect = desktop.manager->outer_rect(id);
                return rect && rect->x == 300 && rect->y == 200 && rect->width == 656 && rect->height == 480;
            }))
        {
            auto rect = desktop.manager->outer_rect(id).value_or(platform::ScreenRect {});
            fail(fmt::format("the popup is not at its place: ({},{}) {}x{}", rect.x, rect.y, rect.width, rect.height));
        }
        if (!desktop.focused("main"))
            fail("a popup that opens without the focus took it");
        if (lines.empty() || lines[0].rfind("clip-popup ACTUAL after-show=(", 0) != 0)
            fail("no after-show line");
        int bounding = 0, clip = 0, bx, by, cx, cy;
        unsigned bw, bh, cw, ch;
        XShapeQueryExtents(desktop.server.display(), Window(id), &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch);
        if (!bounding || bx != 656 - 340 || bw != 341)
            fail("the outline is not the panel on the popup's right: x=" + std::to_string(bx) + " w=" + std::to_string(bw));
        if (state.openings.load() != 0)
            fail("the opening was not ended");
        if (watch.joinable())
            watch.join();
        main.stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
}

TEST(MainWindowX11, APlaceSavedOnTheSecondMonitorComesBackThere)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("xrandr"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(2560, 1024, { { "left", 0, 0, 1280, 1024 }, { "right", 1280, 0, 1280, 1024 } });
    ASSERT_TRUE(desktop.start());
    testing::ScratchFolder folder;
    auto geom = folder.path() / "roaming" / "main-window.json";
    ASSERT_TRUE(write_main_geom_file(geom, { 1500, 200, 800, 600 }));
    std::vector<std::string> failures, lines;
    std::unique_ptr<MainWindow> main;
    desktop.shell->add_window_event_handler([&](std::string_view label, shell::WindowEventKind kind) {
        return label == "main" && main ? main->on_event(kind) : shell::WindowEventResponse::none;
    });
    desktop.run([&] {
        auto rect = place_and_show(desktop, geom, main, lines);
        if (!rect)
            return failures.push_back("not shown");
        if (rect->x != 1500 || rect->y != 200)
            failures.push_back(fmt::format("placed at ({},{}), not (1500,200)", rect->x, rect->y));
        // Moved on the second monitor: saved once the moves are over.
        desktop.on_main([&] { return desktop.shell->set_window_position("main", { 1600, 300 }).has_value(); });
        if (!wait_until([&] { return read_file(geom) == R"({"x":1600,"y":300,"w":800,"h":600})"; }, 6s))
            failures.push_back("the new place was not saved: " + read_file(geom));
        main->stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(),
        "[main-pos] startup: saved=Some(MainGeom { x: 1500, y: 200, w: 800, h: 600 }) -> placed (1500,200) 800x600 "
        "(saved place)");
}

TEST(MainWindowX11, APlaceOnAMonitorThatIsGoneComesOntoThePrimary)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    Desktop desktop(1280, 1024, {});
    ASSERT_TRUE(desktop.start());
    testing::ScratchFolder folder;
    auto geom = folder.path() / "main-window.json";
    ASSERT_TRUE(write_main_geom_file(geom, { 1500, 200, 800, 600 }));
    std::vector<std::string> failures, lines;
    std::unique_ptr<MainWindow> main;
    desktop.shell->add_window_event_handler([&](std::string_view label, shell::WindowEventKind kind) {
        return label == "main" && main ? main->on_event(kind) : shell::WindowEventResponse::none;
    });
    desktop.run([&] {
        auto rect = place_and_show(desktop, geom, main, lines);
        if (!rect)
            return failures.push_back("not shown");
        // Centred on the one monitor left, with the saved size.
        if (rect->x != 240 || rect->y != 212)
            failures.push_back(fmt::format("placed at ({},{}), not (240,212)", rect->x, rect->y));
        main->stop();
    });
    EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.front().find("(monitor gone -> cursor monitor center)"), std::string::npos) << lines.front();
}

// What the heals ask the window manager: whether the active window is full
// screen (no heal flashes over a game or a presentation), and which windows
// stand over one of ours (the canary cannot read a covered window).
TEST(WindowManagerX11, TellsAFullScreenActiveWindowAndTheWindowsOverAnother)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    testing::XServer server(1280, 1024, {}, true);
    ASSERT_TRUE(server.ok()) << server.error();
    auto manager = platform::make_linux_window_manager(server.name());
    auto* x = server.display();
    auto below = server.open_window(100, 100, 300, 200, 0x336699, false);
    auto over = server.open_window(250, 150, 300, 200, 0x993366, false);
    auto apart = server.open_window(800, 600, 200, 100, 0x669933, false);
    auto edges_of = [&](Window w) {
        auto r = manager->outer_rect(w).value_or(platform::ScreenRect {});
        return std::array<std::int32_t, 4> { r.x, r.y, r.x + std::int32_t(r.width), r.y + std::int32_t(r.height) };
    };
    // The last one mapped is on top; only the one overlapping covers.
    EXPECT_TRUE(wait_until([&] { return windowing::covered_by(edges_of(below), manager->windows_above(below, 513)); }));
    EXPECT_FALSE(windowing::covered_by(edges_of(over), manager->windows_above(over, 513)));
    EXPECT_FALSE(windowing::covered_by(edges_of(apart), manager->windows_above(apart, 513)));
    EXPECT_TRUE(manager->windows_above(below, 0).empty());
    EXPECT_TRUE(manager->windows_above(0, 513).empty());

    EXPECT_FALSE(manager->active_window_fullscreen());
    // Full screen through the window manager, as a player asks for it.
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = over;
    event.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = 1;
    event.xclient.data.l[1] = long(XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False));
    event.xclient.data.l[3] = 1;
    XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(x);
    manager->activate(over);
    EXPECT_TRUE(wait_until([&] { return manager->active_window_fullscreen(); })) << "the full-screen window in front";
    manager->activate(below);
    EXPECT_TRUE(wait_until([&] { return !manager->active_window_fullscreen(); })) << "a plain window in front";
}


// Whether openbox has taken a window in: a mapped window it manages it has,
// a withdrawn one it has not, and one mapped again it has once more.
TEST(WindowManagerX11, TellsWhetherItHasTakenAWindowIn)
{
    ASSERT_TRUE(testing::tool_available("Xvfb"));
    ASSERT_TRUE(testing::tool_available("openbox"));
    testing::XServer server(1280, 720, {}, true);
    ASSERT_TRUE(server.ok()) << server.error();
    auto manager = platform::make_linux_window_manager(server.name());
    auto* x = server.display();
    auto window = server.open_window(100, 100, 300, 200, 0x336699, false);
    EXPECT_TRUE(wait_until([&] { return manager->taken_in(window); })) << "mapped and managed";
    XWithdrawWindow(x, window, DefaultScreen(x));
    XFlush(x);
    EXPECT_TRUE(wait_until([&] { return !manager->taken_in(window); })) << "withdrawn";
    XMapWindow(x, window);
    XFlush(x);
    EXPECT_TRUE(wait_until([&] { return manager->taken_in(window); })) << "mapped again";
    EXPECT_FALSE(manager->taken_in(0));
}

}
}
