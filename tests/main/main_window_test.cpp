// The main window's built page in WebKitGTK on the test X server: it opens
// with its sidebar in both languages and in a dark and a light theme. Each
// case leaves a screenshot in build/test-output/ (not compared with a golden
// image; checked only to hold more than a few colours).

#include "main/start_answers.h"
#include "paths.h"
#include "screenshots.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace orvane::shell;
using namespace std::chrono_literals;

namespace {

struct Look {
    std::string language;
    std::string theme;
};

// What the page's start-up calls get while one look is shown.
struct FakeBackEnd {
    std::mutex mutex;
    Look look;
    std::atomic<bool> settings_answered { false };
    std::atomic<bool> sidebar_loaded { false };

    void answer(InvokeRequest const& request, InvokeResponder const& responder)
    {
        std::string theme, language;
        {
            std::lock_guard lock(mutex);
            theme = look.theme;
            language = look.language;
        }
        switch (orvane::testing::answer_start_call(request, responder, language, theme)) {
        case orvane::testing::StartCall::none:
            break;
        case orvane::testing::StartCall::settings:
            settings_answered = true;
            return;
        case orvane::testing::StartCall::sidebar:
            sidebar_loaded = true;
            return;
        case orvane::testing::StartCall::other:
            return;
        }
        responder.reject("not available in this test: " + request.command);
    }
};

bool wait_until(std::atomic<bool> const& flag, std::chrono::milliseconds bound)
{
    auto const until = std::chrono::steady_clock::now() + bound;
    while (!flag && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    return flag;
}

}

TEST(MainWindow, OpensWithTheSidebarInBothLanguagesAndThemes)
{
    auto const out_dir = std::filesystem::path(orvane::testing::binary_dir()) / "test-output";
    std::filesystem::create_directories(out_dir);

    auto shell = Shell::create(ShellOptions { .assets = AssetTable::embedded() });
    ASSERT_TRUE(shell) << shell.error();
    FakeBackEnd back_end;
    (*shell)->set_invoke_handler(
        [&](InvokeRequest const& request, InvokeResponder responder) { back_end.answer(request, responder); });

    std::vector<Look> const looks { { "ja", "dark" }, { "en", "dark" }, { "ja", "light" }, { "en", "light" } };
    std::vector<std::string> failures;
    std::thread driver;

    int const code = (*shell)->run([&](RunEvent const& event) {
        if (event.kind != RunEventKind::ready)
            return;
        driver = std::thread([&] {
            Shell& s = **shell;
            bool first = true;
            for (auto const& look : looks) {
                {
                    std::lock_guard lock(back_end.mutex);
                    back_end.look = look;
                }
                back_end.settings_answered = false;
                back_end.sidebar_loaded = false;
                auto shown = s.call_on_main([&s, first]() -> std::expected<void, std::string> {
                    if (first)
                        return s.create_window({ .label = "main", .url = "index.html", .title = "Orvane",
                            .size = { 980, 680 }, .min_size = Size { 640, 480 }, .position = Position { 0, 0 } });
                    (void)s.navigate_window("main", "index.html");
                    return {};
                });
                if (shown && !*shown)
                    failures.push_back(shown->error());
                first = false;
                auto const name = "main-window-webkit-" + look.language + "-" + look.theme;
                if (!wait_until(back_end.settings_answered, 20s) || !wait_until(back_end.sidebar_loaded, 20s)) {
                    failures.push_back(name + ": the page made no start-up calls");
                    continue;
                }
                // The answers land and the page paints them.
                std::this_thread::sleep_for(1500ms);
                auto [position, size] = s.call_on_main([&s] {
                                             return std::pair { s.window_position("main").value_or(Position {}),
                                                 s.window_size("main").value_or(Size { 980, 680 }) };
                                         }).value_or(std::pair { Position {}, Size { 980, 680 } });
                auto const png = out_dir / (name + ".png");
                auto const crop = std::to_string(size.width) + "x" + std::to_string(size.height) + "+"
                    + std::to_string(std::max(0, position.x)) + "+" + std::to_string(std::max(0, position.y));
                int const colours = orvane::testing::grab_screen_area(crop, png);
                if (colours < 0) {
                    failures.push_back(name + ": no screenshot");
                    continue;
                }
                if (colours < 16)
                    failures.push_back(name + ": blank screenshot (" + std::to_string(colours) + " colours)");
            }
            s.request_exit(0);
        });
    });
    if (driver.joinable())
        driver.join();
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(failures.empty()) << [&] {
        std::string all;
        for (auto const& f : failures)
            all += f + "\n";
        return all;
    }();
}
