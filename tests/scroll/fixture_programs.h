#pragma once

// The real programs the scroll capture tests capture: a child process whose
// output lines a test waits for, Debian's Chromium in a profile of its own,
// and the desk of a capture over a private display.

#include "platform/accessibility.h"
#include "platform/desktop_windows.h"
#include "platform/pointer_warp.h"
#include "platform/screen_grab.h"
#include "platform/scroll_input.h"
#include "platform/window_manager.h"
#include "platform/window_stack.h"
#include "scroll/desktop_desk.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::testing {

// A program started in a process group of its own, ended with it (SIGTERM,
// then SIGKILL) when the object goes.
class ChildProgram {
public:
    ChildProgram(const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next line of its standard output that starts with `prefix`,
    // waiting at most `bound`; none when it does not come.
    std::optional<std::string> line_starting(std::string_view prefix, std::chrono::milliseconds bound);
    pid_t pid() const { return m_pid; }
    // Ends it now (the window closes mid-capture).
    void end();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
};

// The services of a capture on the display `display`, with the element
// lookup helper of the build tree.
struct DisplayServices {
    explicit DisplayServices(const std::string& display);
    std::unique_ptr<platform::ScreenGrab> screen;
    std::unique_ptr<platform::ScrollInput> input;
    std::unique_ptr<platform::PointerWarp> pointer;
    std::unique_ptr<platform::WindowStack> windows;
    std::unique_ptr<platform::DesktopWindows> desktop;
    std::unique_ptr<platform::WindowManager> manager;
    std::unique_ptr<platform::Accessibility> accessibility;

    // The real desk over them: grabs through the screen's rectangle grabs.
    std::unique_ptr<scroll::ScrollDesk> desk(platform::Clock& clock, scroll::ScrollLog log);
    // The client area of the topmost shown window of the process `pid`
    // that is not `other`; waits up to `bound` for one.
    std::optional<platform::TopWindow> top_window(pid_t pid, std::uint64_t other, std::chrono::milliseconds bound);
    // The region's pixels now.
    std::optional<pixels::RgbaImage> grab(const platform::ScreenEdges& area);
};

// Chromium on a display with a profile of its own and its accessibility
// tree on; pages open as app windows (no browser bars) of the given size.
// One browser serves every window a test opens.
class Chromium {
public:
    // `flags` go to every window's command line after the usual ones.
    Chromium(std::string display, std::filesystem::path profile, std::vector<std::string> flags = {});
    // Opens `page` in a new window and waits (20 s at most) until its page
    // area shows `first_rows` at its top; the area, or none.
    std::optional<platform::ScreenEdges> open(const std::filesystem::path& page, const pixels::RgbaImage& first_rows,
        DisplayServices& services, int width, int height);
    // The same, waiting until `shown` says the page area shows the page.
    std::optional<platform::ScreenEdges> open_until(const std::filesystem::path& page, DisplayServices& services,
        int width, int height, const std::function<bool(const pixels::RgbaImage& area)>& shown);

private:
    std::string m_display;
    std::filesystem::path m_profile;
    std::vector<std::string> m_flags;
    std::unique_ptr<ChildProgram> m_browser;
    std::vector<std::unique_ptr<ChildProgram>> m_launches;
    std::uint64_t m_last_window = 0;
};

}
