#pragma once

// A region recording tied to a window that cannot be recorded on its own:
// the recorded area keeps its size and moves with the window over the
// monitor it started on. The rules (where the area goes for a window frame,
// when a move is taken or held back) are pure; the follower thread polls the
// window every 8 ms and publishes the area in a `FollowState` that the
// capture thread reads at every frame.

#include "platform/screen_grab.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace orvane::recorder {

// The area's place relative to the followed window's frame.
struct FollowTarget {
    std::uint64_t window = 0;
    std::int32_t offset_x = 0;
    std::int32_t offset_y = 0;
};

// When the area is the window's visible part on the monitor (within 6 px of
// place and 7 px of size), it keeps its distance to the frame's top-left
// corner; otherwise it snaps to that corner.
FollowTarget follow_target(std::uint64_t window, const platform::ScreenEdges& frame, const platform::ScreenRect& area,
    const platform::ScreenRect& monitor);

// Where the area stands for one window frame.
struct FollowArea {
    std::int32_t x = 0; // desktop
    std::int32_t y = 0;
    std::int32_t offset_x = 0; // from the monitor's top-left corner
    std::int32_t offset_y = 0;
    // The window's width and height inside the area when smaller than the
    // area's; 0 otherwise. The capture blacks out what lies beyond.
    std::int32_t visible_width = 0;
    std::int32_t visible_height = 0;
    bool operator==(const FollowArea&) const = default;
};

// The frame's corner plus the offsets, kept on `monitor` (never changing
// size, pinned at the nearest edge when the window leaves the monitor).
FollowArea place_area(const platform::ScreenEdges& frame, std::int32_t offset_x, std::int32_t offset_y,
    const platform::ScreenRect& monitor, std::int32_t width, std::int32_t height);

struct FollowDecisionState {
    bool pending = false;
    std::int32_t pending_width = 0;
    std::int32_t pending_height = 0;
    std::uint32_t pending_count = 0;
    platform::ScreenEdges accepted;
    bool holding = false;
};

inline constexpr std::uint8_t follow_hold_bit = 2;

// Whether the area follows frame `now`: bit 1 set means hold the area still,
// bit 0 is the holding flag before the call (0 move, 1 resume after a hold,
// 2 a hold begins, 3 the hold goes on). A maximised window, one covering
// the monitor or one parked off screen is held; a size change beyond 20 %
// (at least 80 px) is taken only once seen 30 times in a row.
std::uint8_t follow_decision(FollowDecisionState& state, const platform::ScreenEdges& now, const platform::ScreenEdges& monitor, bool zoomed);

// Where the border frame of a recorded window stands: around the window's
// frame as far as it lies on `monitor`; none (the frame hidden) while the
// window is minimised, gone or off the monitor. Pure.
std::optional<platform::ScreenRect> window_frame_area(
    const std::optional<platform::ScreenRect>& frame, bool minimized, const platform::ScreenRect& monitor);

// The area the capture reads at every frame. Any thread.
struct FollowState {
    // Told on the follower's thread of each new place of the area; set
    // before the follower starts.
    std::function<void(const FollowArea&)> moved;
    std::atomic<bool> active { false };
    std::atomic<std::int32_t> offset_x { 0 };
    std::atomic<std::int32_t> offset_y { 0 };
    std::atomic<std::int32_t> x { 0 };
    std::atomic<std::int32_t> y { 0 };
    std::atomic<std::int32_t> visible_width { 0 };
    std::atomic<std::int32_t> visible_height { 0 };

    void publish(const FollowArea& area);
};

// What the follower asks about the window. Any thread.
struct WindowProbe {
    // The frame the window manager drew around the window; none when gone.
    std::function<std::optional<platform::ScreenRect>(std::uint64_t)> frame;
    // Whether the window is minimised (the area then stays where it was).
    std::function<bool(std::uint64_t)> minimized;
    // Whether the window is maximised.
    std::function<bool(std::uint64_t)> maximized;
};

// Polls the window every 8 ms from a thread of its own and moves the area
// with it; `on_closed` runs once, on that thread, when the window is gone,
// and the thread ends. The destructor stops and joins it.
class WindowFollower {
public:
    WindowFollower(WindowProbe probe, FollowTarget target, const platform::ScreenRect& monitor,
        std::int32_t width, std::int32_t height, std::shared_ptr<FollowState> state, std::function<void()> on_closed);
    ~WindowFollower();

private:
    void run();

    WindowProbe m_probe;
    FollowTarget m_target;
    platform::ScreenRect m_monitor;
    std::int32_t m_width, m_height;
    std::shared_ptr<FollowState> m_state;
    std::function<void()> m_on_closed;
    FollowDecisionState m_decision;
    std::atomic<bool> m_stop { false };
    std::thread m_thread;
};

// Starts following when the window's frame can be read: publishes the first
// area and returns the follower; null (a fixed region) otherwise.
std::unique_ptr<WindowFollower> start_window_follow(WindowProbe probe, const FollowTarget& target,
    const platform::ScreenRect& monitor, std::int32_t width, std::int32_t height,
    std::shared_ptr<FollowState> state, std::function<void()> on_closed);

}
