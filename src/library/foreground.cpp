#include "library/foreground.h"

#include "base/logs.h"
#include "base/text_helpers.h"
#include "settings/face.h"

#include <set>

namespace orvane::library {

namespace {

    std::optional<std::string> exe_file_of(std::uint32_t pid)
    {
        auto path = platform::process_image_path(pid);
        if (!path)
            return std::nullopt;
        return settings::path_text(path->filename());
    }

}

std::optional<std::string> process_exe_name(std::uint32_t pid)
{
    auto name = exe_file_of(pid);
    return name ? std::optional(base::ascii_lower(*name)) : std::nullopt;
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
    return AppWindowInfo { base::ascii_lower(*exe), m_identity.window_title(window) };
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
    auto source = smart_rename_source();
    return source ? std::optional(source->info) : std::nullopt;
}

std::optional<ForegroundTracker::SourceWindow> ForegroundTracker::source_of(WindowHandle window) const
{
    auto info = window_app_info(window);
    if (!info)
        return std::nullopt;
    return SourceWindow { std::move(*info), m_identity.window_pid(window) };
}

std::optional<ForegroundTracker::SourceWindow> ForegroundTracker::smart_rename_source() const
{
    if (auto source = source_of(m_capture_source.load()))
        return source;
    auto front = m_identity.foreground_window();
    if (!front || m_identity.window_pid(front) != m_own_pid)
        if (auto info = source_of(front))
            return info;
    if (auto last = source_of(m_last_window.load()))
        return last;
    return source_of(m_identity.foreground_window());
}

std::uint32_t enum_foreign_windows(platform::WindowStack& windows, PlayerKind kind, std::uint32_t own_pid)
{
    if (kind == PlayerKind::other)
        return 0;
    auto listed = windows.top_windows();
    if (!listed)
        return 0;
    std::set<std::uint32_t> pids;
    for (const auto& window : *listed)
        if (window.shown && window.process_id != 0 && window.process_id != own_pid)
            pids.insert(window.process_id);
    std::uint32_t count = 0;
    for (auto pid : pids) {
        auto exe = process_exe_name(pid);
        if (exe && classify_player_exe(*exe) == kind)
            ++count;
    }
    return count;
}

}
