#pragma once

// The `scroll_capture` command and the capture it starts: the region session
// taken over, the scroll thread that waits for the overlay to leave the
// screen, runs the capture and then puts the desktop back as the session
// found it. What ties the command, the capture and the status page together
// lives here (the user's stop requests are the command layer's
// `ScrollControls`): where the pointer was, what the launcher hid, and
// where the status page's card hugs. One capture at a time.

#include "base/threads.h"
#include "commands/layer_state.h"
#include "commands/state_registry.h"
#include "platform/accessibility.h"
#include "platform/clock.h"
#include "platform/desktop_windows.h"
#include "platform/folders.h"
#include "platform/pointer_warp.h"
#include "platform/screen_grab.h"
#include "platform/scroll_input.h"
#include "platform/window_manager.h"
#include "platform/window_stack.h"
#include "scroll/capture_geometry.h"
#include "scroll/desktop_desk.h"
#include "scroll/frame_dump.h"
#include "scroll/status_window.h"

#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvane::scroll {

// What a capture leaves for its clean-up and its progress events. Any
// thread; the lock is held only for a copy or a take.
class ScrollSessionState {
public:
    void save_cursor(std::optional<ScreenPoint> at);
    std::optional<ScreenPoint> take_cursor();
    void save_edge(std::uint32_t hidden);
    std::optional<std::uint32_t> take_edge();
    // Kept from one capture to the next: the next writes it before its
    // first event. "center" for both before any.
    void set_align(std::string_view x, std::string_view y);
    std::pair<std::string, std::string> align() const;

private:
    mutable std::mutex m_mutex;
    std::optional<ScreenPoint> m_cursor;
    std::optional<std::uint32_t> m_edge;
    std::optional<std::pair<std::string, std::string>> m_align;
};

struct ScrollRunInputs {
    commands::StateRegistry& states;
    commands::ScrollControls& controls;
    platform::Clock& clock;
    // The capture's thread and its dump writers run here; its owner stops
    // it (which stops a capture) and waits for it.
    base::TaskGroup& jobs;
    shell::Shell& shell;
    const platform::Folders* folders = nullptr;
    platform::ScreenGrab* screen = nullptr;
    DesktopPlatform platform;
};

class ScrollRuns {
public:
    explicit ScrollRuns(ScrollRunInputs inputs);

    // `scroll_capture`: the region (physical pixels from the overlay's
    // top-left corner) and the corner the status window goes to. Answers at
    // once; a stale request does nothing; a second capture while one runs
    // is refused with "A scrolling capture is already running" (in the UI
    // language) and ends the asking session's clip. Fails too when no thread
    // can be started for the capture. Any thread.
    std::expected<void, std::string> start(std::uint32_t x, std::uint32_t y, std::uint32_t width, std::uint32_t height,
        std::optional<std::string_view> corner);

    StatusWindow& status() { return m_status; }

private:
    void run(Region region, PillCorner corner);
    void finish();
    std::optional<Region> monitors_union() const;

    ScrollRunInputs m_in;
    StatusWindow m_status;
    ScrollSessionState m_session;
    FrameDump m_dump;
};

}
