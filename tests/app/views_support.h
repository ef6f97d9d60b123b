#pragma once

// The real program's main window on an X server of the case's own, driven
// with xdotool as a person would drive it, and watched between the steps:
// a step that changes the screen waits until the window shows the change
// and holds still, and a screenshot is taken only of a still window.

#include "app/process_support.h"
#include "capture/x_server.h"
#include "screenshots.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::app {

// The main window's first size, at the top left of the screen.
inline constexpr testing::ScreenArea k_main_window_area { 0, 0, 980, 680 };

// The library's first card at the window's first size.
inline constexpr int k_first_card_x = 300, k_first_card_y = k_title_bar_height + 140;

// The xdotool arguments that move the pointer to (x, y) of `window`.
inline std::string move_to(std::string const& window, int x, int y)
{
    return "mousemove --window " + window + " " + std::to_string(x) + " " + std::to_string(y);
}

// Points DISPLAY at an X server of this case's own and checks the session
// bus and `tools`. Call it first: the program and the tools started after
// it draw on that server.
::testing::AssertionResult own_desk(std::vector<std::string> tools);

// Runs xdotool with `arguments` on the case's display. A failed step shows
// in what the page does next, which the tests check.
void xdotool(std::string const& arguments);

// Writes settings.json with the save folder, language and theme, before the program starts.
void write_view_settings(
    Home const& home, std::filesystem::path const& save_dir, std::string const& language, std::string const& theme);

// A private X server (under openbox with `window_manager`) and the program
// started on it with a save folder of its own, English and no shutter sound.
struct SavesDesk {
    SavesDesk(int width, int height, bool window_manager);

    // Checks `tools` and the session bus, writes settings.json (with the
    // keys of `settings` besides), points DISPLAY at the server and starts
    // the program with its test transport, which it waits for.
    ::testing::AssertionResult start(std::vector<std::string> const& tools, nlohmann::json const& settings = {});

    testing::XServer server;
    Home home;
    std::filesystem::path saves = home.path() / "saves";
    std::optional<Started> program;
    std::optional<ProgramTransport> transport;
};

// openbox's own key bindings but for Print and Alt+Print, which it gives to
// a screenshot tool, read from this process's configuration folder while it
// lives: an X server's openbox started meanwhile inherits it.
struct OpenboxWithoutPrint {
    OpenboxWithoutPrint();
    ~OpenboxWithoutPrint();
    OpenboxWithoutPrint(const OpenboxWithoutPrint&) = delete;
    OpenboxWithoutPrint& operator=(const OpenboxWithoutPrint&) = delete;

    testing::ScratchFolder folder;
    std::optional<std::string> previous;
};

// How often the diagnostic log holds `text` so far.
int times_logged(Home const& home, std::string const& text);
// Whether the diagnostic log holds `text` at least `times` times, waiting at most `bound`.
bool logged(Home const& home, std::string const& text, std::chrono::milliseconds bound, int times = 1);

// Whether the start-up's warm-ups are over (tests/warm_ups.h), waiting at most `bound`.
bool warmed_up(Home const& home, Started const& app, std::chrono::milliseconds bound);

// The program's first viewable main window, waiting at most 30 s; empty when none came.
std::string main_window_of(Started const& app);

// A language and a theme the views are drawn in.
struct Look {
    std::string language;
    std::string theme;
    // "en-dark": the screenshots' names carry it.
    std::string name() const { return language + "-" + theme; }
};
// Names the look in a parameterised case's messages.
inline void PrintTo(Look const& look, std::ostream* out) { *out << look.name(); }
// English and Japanese, each dark and light.
std::vector<Look> every_look();
// "en_dark": a parameterised case's name.
std::string look_case_name(::testing::TestParamInfo<Look> const& info);

// One area of the screen, watched between inputs.
class ScreenWatch {
public:
    explicit ScreenWatch(testing::ScreenArea area = k_main_window_area);

    // Keeps the screen as it is now, before an input that changes it.
    void mark();
    // Waits until the area shows a painted page that holds still.
    bool settle(std::chrono::milliseconds bound = std::chrono::seconds(15));
    // Waits until the area differs from what mark() kept, then holds still.
    bool change(std::chrono::milliseconds bound = std::chrono::seconds(15));
    // Marks, runs xdotool with `arguments`, and waits for the change.
    bool press(std::string const& arguments, std::chrono::milliseconds bound = std::chrono::seconds(15));
    // The last still picture (or the marked one).
    testing::Picture const& picture() const { return m_picture; }
    // Writes the last still picture to build/test-output/<name>.png.
    bool write(std::string const& name) const;

private:
    testing::ScreenArea m_area;
    testing::Picture m_picture;
};

// The screenshots of a case: each taken of a still window, and the ones
// that never painted listed.
struct Shots {
    ScreenWatch& screen;
    std::vector<std::string> failures;

    // Once the window holds still.
    void take(std::string const& name);
    // Once the window has changed since the mark and holds still.
    void take_change(std::string const& name);
    // All failures, one a line.
    std::string report() const;

private:
    void keep(std::string const& name, bool still);
};

}
