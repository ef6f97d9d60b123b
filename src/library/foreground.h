#pragma once

// Which other application the user was working in. The tracker follows
// foreground changes for the life of the process, passes over this
// program's own windows and remembers the last window of another process;
// the helpers turn a window into its executable's name and its title. The
// values are read without a lock from any thread.

#include "library/face.h"
#include "library/player_kind.h"
#include "platform/foreground.h"
#include "platform/window_stack.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace orvane::library {

using platform::WindowHandle;

struct AppWindowInfo {
    std::string exe_file; // ASCII letters lower-cased
    std::string title;
    bool operator==(const AppWindowInfo&) const = default;
};

struct ForegroundProcessInfo {
    std::string exe_file; // letter case as the system reports it
    std::uint32_t pid = 0;
    std::string title;
};

class ForegroundTracker {
public:
    // `identity` must outlive the tracker; `own_pid` is this process.
    ForegroundTracker(platform::WindowIdentity& identity, std::uint32_t own_pid);

    // Starts following the desktop's foreground changes; writes
    // "[rename] foreground tracker: " and the reason to standard error when
    // it cannot.
    void start();
    // One foreground change (what the watch reports).
    void on_foreground(WindowHandle window);

    WindowHandle last_foreign_foreground_window() const { return m_last_window.load(); }
    std::uint32_t last_foreign_pid() const { return m_last_pid.load(); }
    std::uint64_t foreground_change_count() const { return m_changes.load(); }
    std::uint64_t app_change_count() const { return m_app_changes.load(); }
    // Set by the capture flow and the clip popup when they begin.
    void set_capture_source_window(WindowHandle window) { m_capture_source.store(window); }

    std::string window_title(WindowHandle window) const;
    // The executable's file name as reported; none when it cannot be read.
    std::optional<std::string> window_process_path(WindowHandle window) const;
    std::optional<AppWindowInfo> window_app_info(WindowHandle window) const;
    std::optional<AppWindowInfo> foreground_app_info() const;
    std::optional<ForegroundProcessInfo> foreground_process_info() const;
    // The application a capture is named after: the capture's source window,
    // else a foreign foreground window, else the last foreign one, else
    // whatever is in front.
    std::optional<AppWindowInfo> smart_rename_source_window() const;
    // The same window with the process that owns it (0 when unknown).
    struct SourceWindow {
        AppWindowInfo info;
        std::uint32_t pid = 0;
    };
    std::optional<SourceWindow> smart_rename_source() const;

private:
    std::optional<SourceWindow> source_of(WindowHandle window) const;

    platform::WindowIdentity& m_identity;
    std::uint32_t m_own_pid;
    std::unique_ptr<platform::ForegroundWatch> m_watch;
    std::atomic<WindowHandle> m_last_window { 0 };
    std::atomic<std::uint32_t> m_last_pid { 0 };
    std::atomic<std::uint64_t> m_changes { 0 };
    std::atomic<std::uint64_t> m_app_changes { 0 };
    std::atomic<WindowHandle> m_capture_source { 0 };
};

// The executable name of a process, ASCII lower-cased; none when unknown.
std::optional<std::string> process_exe_name(std::uint32_t pid);

}
