// The on-glass composition of a hidden page window on a real window
// manager: during the ritual the window's own pixels are on the screen at
// the top-left corner (mapped, unobscured and painted), and afterwards the
// window is hidden again and the desktop shows there as before.

#include <gtest/gtest.h>

#include "capture/onglass_guard.h"
#include "needs.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "shell/shell.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

// Xlib last: its macros would clash with the headers above.
#include "capture/x_server.h"

namespace orvane::capture {
namespace {

    using namespace std::chrono_literals;

    constexpr std::uint32_t desktop_rgb = 0x802020;
    constexpr std::uint32_t window_rgb = 0x20c040;

    TEST(OnglassX11, TheRitualPutsTheWindowsOwnPixelsOnGlassAndHidesItAgain)
    {
        ASSERT_TRUE(testing::tool_available("Xvfb"));
        ASSERT_TRUE(testing::tool_available("openbox"));
        testing::XServer server(400, 300, {}, true);
        ASSERT_TRUE(server.ok()) << server.error();
        server.set_root_colour(desktop_rgb);
        ::setenv("DISPLAY", server.name().c_str(), 1);
        auto made = shell::Shell::create({});
        ASSERT_TRUE(made) << made.error();
        std::unique_ptr<shell::Shell> shell = std::move(*made);
        auto manager = platform::make_linux_window_manager(server.name());
        auto shape = platform::make_linux_window_shape(server.name());

        // A hidden helper made ahead of use; its page is transparent, so
        // the window's backdrop colour is what it paints.
        shell::WindowDefinition probe { .label = "probe", .url = "flash.html", .title = "probe", .size = { 120, 90 },
            .resizable = false, .decorations = false, .skip_taskbar = true, .visible = false, .focus = false,
            .focusable = false, .background_rgba = (window_rgb << 8) | 0xff };

        std::vector<std::string> failures, lines;
        std::vector<OnglassResult> results;
        bool seen_on_glass = false, seen_beyond_corner = false;
        auto drive = [&] {
            auto fail = [&](std::string what) { failures.push_back(std::move(what)); };
            auto created = shell->call_on_main([&] { return shell->create_window(probe).has_value(); }, 3s);
            if (!created.value_or(false))
                return fail("probe window not created");
            std::this_thread::sleep_for(1s);
            if (server.pixel_at(0, 0) != desktop_rgb)
                fail("the hidden window is on the screen before the ritual");
            // The first run meets a window never shown, without a native
            // window to measure; the second measures it.
            for (int run = 0; run < 3 && (run < 2 || !seen_on_glass); ++run) {
                bool seen_in_run = false;
                OnglassSeams seams {
                    .sleep = [&](std::chrono::milliseconds d) {
                        if (d != 150ms) {
                            std::this_thread::sleep_for(d);
                            return true;
                        }
                        // The window is uncloaked now: look at the corner.
                        // The wait is the test's own: on a loaded machine a
                        // web view's frame may take longer than the 150 ms,
                        // so it looks for up to 3 s and ends once it saw it.
                        auto until = std::chrono::steady_clock::now() + std::max<std::chrono::milliseconds>(d, 3s);
                        while (std::chrono::steady_clock::now() < until && !seen_in_run) {
                            if (server.pixel_at(0, 0) == window_rgb && server.pixel_at(1, 1) == window_rgb)
                                seen_in_run = seen_on_glass = true;
                            // Nobody is to see it: nothing of it beyond its 2×2 corner.
                            if (server.pixel_at(2, 2) == window_rgb || server.pixel_at(60, 40) == window_rgb)
                                seen_beyond_corner = true;
                            std::this_thread::sleep_for(10ms);
                        }
                        return true;
                    },
                    .session_recent = [] { return false; },
                    .log = [&](std::string_view line) { lines.emplace_back(line); },
                };
                results.push_back(onglass_guard(shell_onglass_window(*shell, *manager, shape.get(), "probe"), seams, "[probe]", {}, {}));
            }
            std::this_thread::sleep_for(300ms);
            auto visible = shell->call_on_main([&] { return shell->is_window_visible("probe").value_or(true); }, 3s);
            if (visible.value_or(true))
                fail("the window is still shown after the ritual");
            if (server.pixel_at(0, 0) != desktop_rgb || server.pixel_at(2, 2) != desktop_rgb)
                fail("the corner does not show the desktop after the ritual");
            // Its next real show shows all of it, at once.
            (void)shell->call_on_main([&] {
                (void)shell->set_window_position("probe", { 150, 120 });
                return shell->show_window_without_focus("probe").has_value();
            }, 3s);
            if (!server.wait_for([&] { return server.pixel_at(150 + 100, 120 + 70) == window_rgb; }, 3000))
                fail("the window is not whole at its next show");
        };
        {
            // The loop runs here; the ritual, which waits for it, on a thread.
            std::jthread driver;
            shell->run([&](const shell::RunEvent& event) {
                if (event.kind == shell::RunEventKind::ready && !driver.joinable())
                    driver = std::jthread([&] { drive(), shell->request_exit(0); });
            });
        }

        EXPECT_TRUE(failures.empty()) << ::testing::PrintToString(failures);
        EXPECT_TRUE(seen_on_glass) << ::testing::PrintToString(lines);
        EXPECT_FALSE(seen_beyond_corner) << ::testing::PrintToString(lines);
        for (auto result : results)
            EXPECT_EQ(result, OnglassResult::composited) << ::testing::PrintToString(lines);
        ASSERT_FALSE(lines.empty());
        EXPECT_TRUE(lines.back().starts_with("[probe] composited on-glass (2x2 @0,0 150ms) rect@uncloak=(0,0,2,2)"))
            << lines.back();
    }

}
}
