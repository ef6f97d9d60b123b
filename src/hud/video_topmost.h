#pragma once

// The topmost keeper: one thread ("ov-video-topmost") that, while the
// recording's frame or HUD is on screen, puts them back over an ordinary
// window that came to lie over them. It looks every 500 ms, raises at most
// every 2 s, and ends about 1.5 s after the last start request once neither
// window has been visible for 25 ticks of 40 ms. Any thread.

#include "hud/hud_placement.h"
#include "platform/window_manager.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::hud {

// Whether one of `above` (the windows stacked over a window, nearest first)
// overlaps `rect` with a non-empty rectangle. Pure.
bool covered_by(const platform::ScreenRect& rect, const std::vector<platform::ScreenRect>& above);

// The keeper's clock rules, apart from the thread. Pure.
class KeeperTicks {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds tick { 40 };
    static constexpr std::chrono::milliseconds period { 500 };
    static constexpr std::chrono::seconds cool_down { 2 };
    static constexpr std::uint32_t idle_ticks_to_end = 25;
    static constexpr std::chrono::milliseconds start_grace { 1500 };

    explicit KeeperTicks(Clock::time_point started);
    // Neither window visible at `now`: whether the thread should end.
    bool idle(Clock::time_point now, std::optional<Clock::time_point> last_start);
    // A window is visible at `now`: whether to look at the stacking now.
    bool due(Clock::time_point now);
    void raised(Clock::time_point now) { m_last_raise = now; }

private:
    std::uint32_t m_idle = 0;
    Clock::time_point m_next_check;
    std::optional<Clock::time_point> m_last_raise;
};

struct KeptWindow {
    std::string_view name; // "frame", "hud": the log line's keys
    std::function<std::uint64_t()> native; // 0: not made or not shown
    std::function<void()> raise;
};

class TopmostKeeper {
public:
    TopmostKeeper(platform::WindowManager& manager, std::vector<KeptWindow> windows);
    ~TopmostKeeper();
    // Starts the thread unless it runs; a running one only notes the request.
    void start();
    bool running() const;

private:
    void run();

    platform::WindowManager& m_manager;
    std::vector<KeptWindow> m_windows;
    mutable std::mutex m_mutex;
    bool m_running = false;
    bool m_stop = false;
    std::optional<KeeperTicks::Clock::time_point> m_last_start;
    std::thread m_thread;
};

}
