#pragma once

// Which window of which program the user is working in: foreground changes
// as they happen, and the identity (title, process) of a window. Any thread;
// the watch reports on a thread of its own.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvane::platform {

using WindowHandle = std::uint64_t; // 0: no window

class WindowIdentity {
public:
    virtual ~WindowIdentity() = default;
    // The window that has the focus now; 0 when none.
    virtual WindowHandle foreground_window() = 0;
    // The process that owns the window; 0 when it cannot be told.
    virtual std::uint32_t window_pid(WindowHandle window) = 0;
    // The window's title; empty when it has none.
    virtual std::string window_title(WindowHandle window) = 0;
    // Whether the handle still names a window.
    virtual bool window_exists(WindowHandle window) = 0;
};

// The full path of a process's executable; none when it cannot be read.
std::optional<std::filesystem::path> process_image_path(std::uint32_t pid);

// Dropping the watch stops it.
class ForegroundWatch {
public:
    virtual ~ForegroundWatch() = default;
};

// Calls `changed` with each new foreground window, on the watch's thread.
// Fails when the desktop cannot be reached.
std::expected<std::unique_ptr<ForegroundWatch>, std::string> watch_foreground(
    std::function<void(WindowHandle)> changed);

// Fails when the desktop cannot be reached.
std::expected<std::unique_ptr<WindowIdentity>, std::string> make_x11_window_identity();

}
