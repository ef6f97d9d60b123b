// The main window's built page in WebKitGTK on an X server of the case's
// own: it opens with its sidebar in both languages and in a dark and a light
// theme. Each case leaves a screenshot in build/test-output/ (not compared
// with a golden image; checked only to hold more than a few colours). Each
// press of Tab shows where the keyboard focus went.

#include "main/start_answers.h"
#include "paths.h"
#include "screenshots.h"
#include "shell/shell.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros clash with the headers above.
#include "capture/x_server.h"

#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace orvane::shell;
using namespace std::chrono_literals;

namespace {

struct Look {
    std::string language;
    std::string theme;
};

void PrintTo(Look const& look, std::ostream* out) { *out << look.language << "-" << look.theme; }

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

// Once the page has painted its answers and holds still, its window's area
// goes to `png`; what went wrong goes to `failures`.
void photograph(Shell& s, std::filesystem::path const& png, std::string const& name, std::vector<std::string>& failures)
{
    auto [position, size] = s.call_on_main([&s] {
                                 return std::pair { s.window_position("main").value_or(Position {}),
                                     s.window_size("main").value_or(Size { 980, 680 }) };
                             }).value_or(std::pair { Position {}, Size { 980, 680 } });
    auto const picture = orvane::testing::settled_picture(
        { std::max(0, position.x), std::max(0, position.y), size.width, size.height });
    if (picture.empty())
        failures.push_back(name + ": blank screenshot (never painted and still)");
    else if (!orvane::testing::write_png(picture, png))
        failures.push_back(name + ": no screenshot");
}

// The smallest box holding every pixel that differs between two grabs of one
// area; empty (zero size) when none does.
orvane::testing::ScreenArea changed_box(orvane::testing::Picture const& before, orvane::testing::Picture const& after)
{
    int left = before.width, top = before.height, right = -1, bottom = -1;
    for (int y = 0; y < before.height; ++y)
        for (int x = 0; x < before.width; ++x) {
            auto const at = std::size_t(y) * std::size_t(before.width) + std::size_t(x);
            if (before.pixels[at] == after.pixels[at])
                continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    if (right < 0)
        return {};
    return { left, top, right - left + 1, bottom - top + 1 };
}

void press_tab()
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return;
    auto const tab = XKeysymToKeycode(display, XK_Tab);
    XTestFakeKeyEvent(display, tab, True, CurrentTime);
    XTestFakeKeyEvent(display, tab, False, CurrentTime);
    XCloseDisplay(display);
}

// Shows the main page in `look`, in a shell of its own on the case's own
// display, and once the page made its start-up calls hands the shell to
// `drive` on a thread of its own. What went wrong, the exit code's too.
std::vector<std::string> with_main_page(Look const& look, std::string const& name,
    std::function<void(Shell&, std::vector<std::string>&)> const& drive)
{
    std::vector<std::string> failures;
    auto shell = Shell::create(ShellOptions { .assets = AssetTable::embedded() });
    if (!shell)
        return { shell.error() };
    FakeBackEnd back_end;
    back_end.look = look;
    (*shell)->set_invoke_handler(
        [&](InvokeRequest const& request, InvokeResponder responder) { back_end.answer(request, responder); });
    std::thread driver;
    int const code = (*shell)->run([&](RunEvent const& event) {
        if (event.kind != RunEventKind::ready)
            return;
        driver = std::thread([&] {
            Shell& s = **shell;
            auto shown = s.call_on_main([&s]() -> std::expected<void, std::string> {
                if (auto made = s.create_window({ .label = "main", .url = "index.html", .title = "Orvane",
                        .size = { 980, 680 }, .min_size = Size { 640, 480 }, .position = Position { 0, 0 } });
                    !made)
                    return made;
                return s.focus_window("main");
            });
            if (shown && !*shown)
                failures.push_back(shown->error());
            if (!wait_until(back_end.settings_answered, 20s) || !wait_until(back_end.sidebar_loaded, 20s))
                failures.push_back(name + ": the page made no start-up calls");
            else
                drive(s, failures);
            s.request_exit(0);
        });
    });
    if (driver.joinable())
        driver.join();
    if (code != 0)
        failures.push_back(name + ": the shell ended with " + std::to_string(code));
    return failures;
}

std::string joined(std::vector<std::string> const& failures)
{
    std::string all;
    for (auto const& f : failures)
        all += f + "\n";
    return all;
}

}

class MainWindowLook : public ::testing::TestWithParam<Look> { };

// Each look in a shell of its own, on a display of its own, so the looks are
// drawn side by side.
TEST_P(MainWindowLook, OpensWithTheSidebar)
{
    ASSERT_TRUE(orvane::testing::own_display());
    auto const out_dir = std::filesystem::path(orvane::testing::binary_dir()) / "test-output";
    std::filesystem::create_directories(out_dir);
    auto const& look = GetParam();
    auto const name = "main-window-webkit-" + look.language + "-" + look.theme;
    auto const failures = with_main_page(look, name, [&](Shell& s, std::vector<std::string>& failed) {
        photograph(s, out_dir / (name + ".png"), name, failed);
    });
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

INSTANTIATE_TEST_SUITE_P(, MainWindowLook,
    ::testing::Values(Look { "ja", "dark" }, Look { "en", "dark" }, Look { "ja", "light" }, Look { "en", "light" }),
    [](::testing::TestParamInfo<Look> const& info) { return info.param.language + "_" + info.param.theme; });

class MainWindowFocus : public ::testing::TestWithParam<Look> { };

// The first Tab stops of the sidebar, the capture button, its menu caret and
// the text button, sit in a split that clips its children to its corners: a
// ring drawn outside them was cut away and a Tab changed no pixel.
TEST_P(MainWindowFocus, EachTabShowsWhereTheFocusWent)
{
    ASSERT_TRUE(orvane::testing::own_display());
    auto const out_dir = std::filesystem::path(orvane::testing::binary_dir()) / "test-output";
    std::filesystem::create_directories(out_dir);
    auto const& look = GetParam();
    auto const name = "main-window-focus-" + look.language + "-" + look.theme;
    orvane::testing::ScreenArea const area { 0, 0, 980, 680 };
    // The sidebar's width at the window's first size: every stop named above lies in it.
    constexpr int sidebar_width = 280;
    auto const failures = with_main_page(look, name, [&](Shell&, std::vector<std::string>& failed) {
        auto before = orvane::testing::settled_picture(area);
        if (before.empty())
            failed.push_back(name + ": blank screenshot (never painted and still)");
        for (int stop = 1; stop <= 3 && !before.empty(); ++stop) {
            press_tab();
            auto after = orvane::testing::changed_picture(area, before, 5s);
            auto const label = name + ", Tab " + std::to_string(stop);
            if (after.empty()) {
                failed.push_back(label + ": the screen did not change");
                return;
            }
            orvane::testing::write_png(after, out_dir / (name + "-" + std::to_string(stop) + ".png"));
            auto const box = changed_box(before, after);
            // The ring leaving one control and reaching the next, not a view that moved.
            if (box.x + box.width > sidebar_width || box.height > 120)
                failed.push_back(label + ": changed " + std::to_string(box.width) + "x" + std::to_string(box.height)
                    + " at " + std::to_string(box.x) + "," + std::to_string(box.y));
            before = std::move(after);
        }
    });
    EXPECT_TRUE(failures.empty()) << joined(failures);
}

INSTANTIATE_TEST_SUITE_P(, MainWindowFocus, ::testing::Values(Look { "en", "light" }, Look { "ja", "dark" }),
    [](::testing::TestParamInfo<Look> const& info) { return info.param.language + "_" + info.param.theme; });
