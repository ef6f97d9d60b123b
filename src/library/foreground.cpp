#include "library/foreground.h"

#include "base/logs.h"
#include "library/save_folder.h"

namespace orvane::library {

namespace {

    std::optional<std::string> exe_file_of(std::uint32_t pid)
    {
        auto path = platform::process_image_path(pid);
        if (!path)
            return std::nullopt;
        return path_text(path->filename());
    }

}

std::optional<std::string> process_exe_name(std::uint32_t pid)
{
    auto name = exe_file_of(pid);
    return name ? std::optional(ascii_lower(*name)) : std::nullopt;
}

ForegroundTracker::ForegroundTracker(platform::WindowIdentity& identity, std::uint32_t own_pid)
    : m_identity(identity)
    , m_own_pid(own_pid)
{
}

void ForegroundTracker::start()
{
    auto watch = platform::watch_foreground([this](WindowHandle window) { on_foreground(window); });
    if (!watch) {
        base::stderr_line("[rename] foreground tracker: " + watch.error());
        return;
    }
    m_watch = std::move(*watch);
}

void ForegroundTracker::on_foreground(WindowHandle window)
{
    if (!window)
        return;
    auto pid = m_identity.window_pid(window);
    if (pid == 0 || pid == m_own_pid)
        return;
    m_last_window.store(window);
    m_changes.fetch_add(1);
    if (m_last_pid.exchange(pid) != pid)
        m_app_changes.fetch_add(1);
}

std::string ForegroundTracker::window_title(WindowHandle window) const { return m_identity.window_title(window); }

std::optional<std::string> ForegroundTracker::window_process_path(WindowHandle window) const
{
    return exe_file_of(m_identity.window_pid(window));
}

std::optional<AppWindowInfo> ForegroundTracker::window_app_info(WindowHandle window) const
{
    if (!window || !m_identity.window_exists(window))
        return std::nullopt;
    auto exe = window_process_path(window);
    if (!exe)
        return std::nullopt;
    return AppWindowInfo { ascii_lower(*exe), m_identity.window_title(window) };
}

std::optional<AppWindowInfo> ForegroundTracker::foreground_app_info() const
{
    return window_app_info(m_identity.foreground_window());
}

std::optional<ForegroundProcessInfo> ForegroundTracker::foreground_process_info() const
{
    auto window = m_identity.foreground_window();
    if (!window)
        return std::nullopt;
    auto pid = m_identity.window_pid(window);
    auto exe = exe_file_of(pid);
    if (!exe)
        return std::nullopt;
    return ForegroundProcessInfo { *exe, pid, m_identity.window_title(window) };
}

std::optional<AppWindowInfo> ForegroundTracker::smart_rename_source_window() const
{
    if (auto source = window_app_info(m_capture_source.load()))
        return source;
    auto front = m_identity.foreground_window();
    if (!front || m_identity.window_pid(front) != m_own_pid)
        if (auto info = foreground_app_info())
            return info;
    if (auto last = window_app_info(m_last_window.load()))
        return last;
    return foreground_app_info();
}

}
