#include "capture/grab/grab_housekeeping.h"

#include "base/threads.h"
#include "capture/grab/corner_gate.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>

namespace orvane::capture {

namespace {

    // Instances and classes, lower-cased. Desktops drawn by a file manager
    // (nautilus-desktop, nemo-desktop, caja's and pcmanfm's own) count with
    // it, as the desktop counts with its folder windows.
    constexpr std::string_view file_manager_names[] = {
        "nautilus",
        "org.gnome.nautilus",
        "nautilus-desktop",
        "nemo",
        "nemo-desktop",
        "caja",
        "thunar",
        "xfdesktop",
        "dolphin",
        "org.kde.dolphin",
        "pcmanfm",
        "pcmanfm-qt",
        "spacefm",
        "io.elementary.files",
        "pantheon-files",
        "peony",
        "dde-file-manager",
    };

    std::string lowered(std::string_view text)
    {
        std::string out(text);
        for (char& c : out)
            if (c >= 'A' && c <= 'Z')
                c = char(c - 'A' + 'a');
        return out;
    }

}

bool file_manager_window(const platform::WindowClass& names)
{
    auto listed = [](std::string_view name) {
        return !name.empty() && std::ranges::find(file_manager_names, lowered(name)) != std::end(file_manager_names);
    };
    return listed(names.instance) || listed(names.name);
}

bool explorer_in_foreground(platform::DesktopWindows& desktop, std::uint8_t safe_mode_level)
{
    if (safe_mode_level == 0)
        return false;
    auto window = desktop.active_window();
    return window != 0 && file_manager_window(desktop.window_class(window));
}

void restore_after_grab(GrabHideRecord record, LauncherAndDock* owners)
{
    if (!owners)
        return;
    if (record.edge_cloaked)
        owners->uncloak_edge();
    if (record.edge_visible && owners->edge_launcher_enabled())
        owners->show_edge_launcher();
    else
        owners->release_edge_launcher();
    // The item count and the placement are asked one after the other, so
    // their owners' locks are never held together.
    if (record.dock_visible && owners->dock_has_items() && owners->dock_placed_visible())
        owners->show_dock();
}

void ForegroundMemory::restore(const Desktop& desktop)
{
    std::uint64_t window = m_window.exchange(0);
    if (window == 0 || !desktop.exists || !desktop.exists(window))
        return;
    // A window that is not kept above the others is left so: X11 has no
    // stacking flag to clear for it.
    if (desktop.activate)
        desktop.activate(window);
}

ScreenGrabs::ScreenGrabs(platform::ScreenGrab& screen, platform::Clock& clock, GrabLog log, OwnWindows own_windows)
    : m_screen(screen)
    , m_log(log)
    , m_own_windows(own_windows)
    , m_session(screen, clock, log)
    , m_monitor_grabs(screen, clock, log)
    , m_chains(screen, m_session, m_monitor_grabs, m_safe_capture)
{
}

namespace {

    // Past the age at which the cache is no longer served, so that one look
    // usually finds it old.
    constexpr std::chrono::milliseconds cache_release_margin { 50 };

}

template<class Grab> auto ScreenGrabs::with_own_windows_hidden(const platform::ScreenRect& area, Grab&& grab)
{
    // A window an on-glass pass shows is hidden again within 150 ms and a
    // hide; none is shown meanwhile.
    constexpr std::chrono::milliseconds corner_bound { 1000 };
    CornerGrab corner(corner_gate(), corner_bound);
    if (m_own_windows != OwnWindows::hidden_while_grabbing) {
        auto image = grab();
        release_cache_when_aged();
        return image;
    }
    auto hidden = m_screen.hide_own_windows(area);
    // Hiding changed the screen; a frame from before it must not be served.
    if (!hidden.windows.empty())
        m_session.clear_cache();
    auto image = grab();
    m_screen.restore_own_windows(hidden);
    if (!hidden.windows.empty())
        m_session.clear_cache();
    release_cache_when_aged();
    return image;
}

platform::ScreenRect ScreenGrabs::area_of_primary()
{
    if (auto monitors = m_screen.monitors())
        for (const auto& monitor : *monitors)
            if (monitor.rect.x == 0 && monitor.rect.y == 0)
                return monitor.rect;
    return area_of_union();
}

platform::ScreenRect ScreenGrabs::area_of_union()
{
    auto whole = monitors_union_rect(m_screen);
    return whole ? whole->rect : platform::ScreenRect {};
}

std::expected<RgbaImage, std::string> ScreenGrabs::grab_full_screen()
{
    return with_own_windows_hidden(area_of_primary(), [&] { return m_chains.grab_full_screen(); });
}

std::expected<RgbaImage, std::string> ScreenGrabs::grab_desktop_composite()
{
    return with_own_windows_hidden(area_of_union(), [&] { return m_chains.grab_desktop_composite(); });
}

std::expected<RgbaImage, std::string> ScreenGrabs::grab_window(const platform::ScreenRect& rect)
{
    return with_own_windows_hidden(rect, [&] { return m_chains.grab_window(rect); });
}

void ScreenGrabs::start_session_at_startup()
{
    if (auto started = m_session.start(); started)
        m_log.to_geom("[startup] primary monitor grab session ready");
    else
        m_log.to_geom(fmt::format(
            "[startup] dxgi session init FAILED: {} (window capture rebuilds it on first use)", started.error()));
    release_cache_when_aged();
}

void ScreenGrabs::release_cache_when_aged()
{
    if (!m_jobs || !m_session.has_cache() || m_release_waiting.exchange(true))
        return;
    m_jobs->start("ov-frame-release", [this, sleep = m_jobs->sleeper()] {
        for (;;) {
            // A stopped group means the program is ending: leave at once.
            if (!sleep(cached_frame_max_age + cache_release_margin))
                return;
            if (m_session.release_aged_cache() == CacheRelease::young)
                continue;
            m_release_waiting.store(false);
            // A frame stored after the look but before the flag fell found
            // the flag up and started no wait of its own: wait for it here.
            if (!m_session.has_cache() || m_release_waiting.exchange(true))
                return;
        }
    });
}

void ScreenGrabs::resume_after_recording()
{
    if (!m_session.resume_after_recording())
        return;
    auto restart = [this] {
        if (auto started = m_session.start(); started)
            m_log.to_geom("[dxgi] session resumed after recording (L587)");
        else
            m_log.to_geom(fmt::format("[dxgi] session resume after recording FAILED: {}", started.error()));
    };
    if (m_jobs)
        m_jobs->start_unnamed(restart);
    else
        restart();
}

}
