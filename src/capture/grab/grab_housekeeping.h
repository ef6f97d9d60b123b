#pragma once

// The capture subsystem's grabs as the rest of the system uses them: the
// grab session, the monitor grabs and the chains over them, with this
// process's own windows kept out of every picture. X11 has no flag that
// leaves a window out of screen captures, so each grab hides the shown
// windows of this process that overlap the grabbed area, grabs, and shows
// them again where they stood, focus included.

#include "capture/grab/grab_session.h"
#include "capture/grab/grab_chains.h"
#include "capture/grab/monitor_grabs.h"
#include "platform/desktop_windows.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace orvane::base {
class TaskGroup;
}

namespace orvane::capture {

// Which of the launcher and the dock the capture took off the screen before
// its grab; packed as bit 0 (launcher was shown, now hidden), bit 8 (dock was
// shown, now hidden) and bit 16 (launcher window cloaked).
struct GrabHideRecord {
    bool edge_visible = false;
    bool dock_visible = false;
    bool edge_cloaked = false;

    static GrabHideRecord from_bits(std::uint32_t bits)
    {
        return { (bits & 1u) != 0, (bits & (1u << 8)) != 0, (bits & (1u << 16)) != 0 };
    }
};

// The launcher's and the dock's owners, for putting them back after a grab.
// Any thread; each call returns at once.
class LauncherAndDock {
public:
    virtual ~LauncherAndDock() = default;
    // Until the launcher is built there is none to uncloak or show.
    virtual void uncloak_edge() { }
    // The setting `edge_launcher_enabled` as it is now.
    virtual bool edge_launcher_enabled() = 0;
    // Shows the launcher at `edge_launcher_position`, then has its position
    // converge with the reason "post-grab" 450 ms later.
    virtual void show_edge_launcher() { }
    // A grab that shows no launcher again lets it be shown from now on.
    virtual void release_edge_launcher() { }
    virtual bool dock_has_items() = 0;
    // The dock's placement still says placed and shown.
    virtual bool dock_placed_visible() = 0;
    // Shows the dock without taking the focus.
    virtual void show_dock() = 0;
};

// Undoes what the hide before a grab did, in this order: the launcher
// uncloaked, the launcher shown again unless it was switched off meanwhile,
// the dock shown again unless it was emptied or unplaced meanwhile. Any
// thread; null `owners`: nothing is put back.
void restore_after_grab(GrabHideRecord record, LauncherAndDock* owners);

// The window the user was in when a region session began, given back to
// them when the session or a capture that hid the main window ends. Any
// thread; the window is taken in one step, so two restorers cannot both act.
class ForegroundMemory {
public:
    struct Desktop {
        // Whether the window still exists.
        std::function<bool(std::uint64_t window)> exists;
        // Makes it the foreground window; failures ignored.
        std::function<void(std::uint64_t window)> activate;
    };

    // `window` 0, or one of this process (`own`), leaves nothing to restore.
    void remember(std::uint64_t window, bool own) { m_window.store(own ? 0 : window); }
    // Takes the remembered window and, when it still exists, activates it.
    // A second call, or a window closed meanwhile, does nothing.
    void restore(const Desktop& desktop);

private:
    std::atomic<std::uint64_t> m_window = 0;
};

// Whether the window names are a file manager's, for its folder windows or
// the desktop it draws: the common Linux file managers and desktop painters
// by instance or class, letter case aside. Pure.
bool file_manager_window(const platform::WindowClass& names);

// Whether the active window is a file manager's (as `file_manager_window`
// judges its names): false at safe-mode level 0 without asking the desktop,
// without an active window, or when its names cannot be read. Any thread.
bool explorer_in_foreground(platform::DesktopWindows& desktop, std::uint8_t safe_mode_level);

enum class OwnWindows {
    none,
    // Left as they are (the caller has hidden them, or wants them).
    shown,
    hidden_while_grabbing,
};

class ScreenGrabs {
public:
    // `screen` and `clock` outlive the object.
    ScreenGrabs(platform::ScreenGrab& screen, platform::Clock& clock, GrabLog log,
        OwnWindows own_windows = OwnWindows::hidden_while_grabbing);

    std::expected<RgbaImage, std::string> grab_full_screen();
    std::expected<RgbaImage, std::string> grab_desktop_composite();
    std::expected<RgbaImage, std::string> grab_window(const platform::ScreenRect& rect);

    // The session's start at start-up, with its log line in the diagnostic log.
    void start_session_at_startup();
    // Starts the session again after a recording, when it had been
    // suspended: on a thread of the group given to `run_resumes_in`, so the
    // exit's stop and wait covers it, or on the calling thread without one.
    void resume_after_recording();
    // `jobs` outlives the object; it also runs the waits of
    // `release_cache_when_aged`.
    void run_resumes_in(base::TaskGroup& jobs) { m_jobs = &jobs; }
    // Empties the session's cached frame once it is too old to be served, on
    // a thread of the jobs group; at most one such wait runs, and none
    // without a group.
    void release_cache_when_aged();
    // The screen's configuration changed (monitors added, removed, moved or
    // resized) or the machine slept: the session and its cached frame may no
    // longer match the screen.
    void display_changed() { m_session.invalidate(); }

    GrabSession& session() { return m_session; }
    MonitorGrabs& monitor_grabs() { return m_monitor_grabs; }
    GrabChains& chains() { return m_chains; }
    std::atomic<bool>& safe_capture() { return m_safe_capture; }

private:
    template<class Grab> auto with_own_windows_hidden(const platform::ScreenRect& area, Grab&& grab);
    platform::ScreenRect area_of_primary();
    platform::ScreenRect area_of_union();

    platform::ScreenGrab& m_screen;
    GrabLog m_log;
    OwnWindows m_own_windows;
    base::TaskGroup* m_jobs = nullptr;
    std::atomic<bool> m_release_waiting = false;
    std::atomic<bool> m_safe_capture = false;
    GrabSession m_session;
    MonitorGrabs m_monitor_grabs;
    GrabChains m_chains;
};

}
