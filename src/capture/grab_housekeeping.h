#pragma once

// The capture subsystem's grabs as the rest of the system uses them: the
// duplication session, the monitor grabs and the chains over them, with this
// process's own windows kept out of every picture. X11 has no flag that
// leaves a window out of screen captures, so each grab hides the shown
// windows of this process that overlap the grabbed area, grabs, and shows
// them again where they stood, focus included.

#include "capture/duplication_session.h"
#include "capture/grab_chains.h"
#include "capture/wgc.h"

#include <atomic>

namespace orvane::capture {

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
    // Starts the session again on a thread after a recording, when it had
    // been suspended.
    void resume_after_recording();

    DuplicationSession& session() { return m_session; }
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
    std::atomic<bool> m_safe_capture = false;
    DuplicationSession m_session;
    MonitorGrabs m_monitor_grabs;
    GrabChains m_chains;
};

}
