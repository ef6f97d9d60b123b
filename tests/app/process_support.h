#pragma once

// Starting the real `orvane` from a test: a scratch home of its own, the
// started process with its output kept, and the X windows it maps.

#include "platform/fakes.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace orvane::app {

// The main window's page draws its own title bar across the top: every
// point of the page below it sits this many pixels lower in the window.
inline constexpr int k_title_bar_height = 26;
// The sidebar's image tools button, in the main window's page.
inline constexpr int k_tools_x = 90, k_tools_y = k_title_bar_height + 197;

// A home of its own for each started program: HOME, the XDG folders and
// the temporary folder point into a scratch folder.
class Home {
public:
    Home();

    // This process's environment with HOME, XDG_* and TMPDIR replaced.
    std::vector<std::string> environment() const;
    const std::filesystem::path& path() const { return m_folder.path(); }

    // Where the started program keeps its files.
    std::filesystem::path local_data() const; // settings.json, the web view's data
    std::filesystem::path roaming_data() const; // the run marker
    std::filesystem::path geometry_log() const;

private:
    testing::ScratchFolder m_folder;
};

// One started `orvane` (the build's, unless `executable` names another), killed
// if a test leaves it running. Throws when it cannot be started.
class Started {
public:
    Started(const Home& home, std::vector<std::string> extra_args, std::vector<std::string> extra_env = {},
        std::filesystem::path executable = {});
    ~Started();
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    // The exit code once the process ended within `bound` (128 + the signal
    // when a signal ended it); nothing while it runs.
    std::optional<int> wait(std::chrono::milliseconds bound);

    pid_t pid() const { return m_pid; }

    std::string error_output() const;
    std::string output() const;

private:
    pid_t m_pid = -1;
    std::optional<int> m_status;
    std::filesystem::path m_stderr;
    std::filesystem::path m_stdout;
};

// The loopback test transport of a program started with
// ORVANE_TEST_TRANSPORT=1, read from what it printed (waiting up to 20 s).
class ProgramTransport {
public:
    explicit ProgramTransport(const Started& program);
    bool ok() const { return !m_token.empty(); }
    // The HTTP status, a space and the body.
    std::string call(const std::string& command, const std::string& payload = "{}") const;

private:
    std::string m_port, m_token;
};

// Polls `done` every 50 ms until it holds or `bound` has passed; its last answer.
bool wait_until(std::function<bool()> done, std::chrono::milliseconds bound);

// What a shell command printed on standard output; empty when it could not run.
std::string command_output(const std::string& command);

// The first viewable X window of process `pid` whose title is `title`, as a
// hex id; empty when none. Only mapped windows count: with no tray host the
// tray icon keeps an unmapped window of the same title.
std::string window_of(pid_t pid, const std::string& title);
// The shown top level titled exactly `title` that a window manager manages
// (it has WM_STATE), of `pid` or of any process when 0: a page warming up
// off every screen may carry the same title for a moment. Empty when none.
std::string managed_window_of(pid_t pid, const std::string& title);

// The whole text of a file; empty when it cannot be read.
std::string file_text(const std::filesystem::path& path);
}
