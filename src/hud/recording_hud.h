#pragma once

// The recording HUD's window: the page "video-hud.html" in a window of ours
// (label "video-hud") above the other windows, off the taskbar, never
// focused, made hidden and parked at start-up so that its page has loaded
// before the first recording. A recording's start shows it where the
// placement puts it beside the recorded region (hidden when no spot keeps it
// out of the video); the stop hides it, and stray shows of the hidden
// window are undone for a minute. The page asks for more width with
// `video_hud_fit`. Like the border frame and the replay dot, the window
// carries this process's id (_NET_WM_PID), by which the recorder tells its
// own helper windows.
//
// Any thread: window work is posted to the main thread.

#include "hud/hud_placement.h"
#include "platform/window_manager.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

namespace orvane::shell {
class Shell;
}

namespace orvane::hud {

inline constexpr int hud_fit_min_css = 440;
inline constexpr int hud_fit_max_css = 880;

// The HUD widened for the page's `css_width` (clamped to 440..880 CSS px,
// times `scale`) with its right edge kept, inside the work area's left and
// right edges less `gap`; none when it would not grow by at least 2 px or
// the width is not finite. Pure.
std::optional<PlaceRect> hud_fit_rect(
    const PlaceRect& now, double css_width, double scale, std::int32_t work_left, std::int32_t work_right);

// The left edge of a `width` wide HUD whose right edge stays at `right`,
// at least `gap` inside the work area's edges where it fits. Pure.
std::int32_t keep_right_edge(
    std::int32_t right, std::int32_t width, std::int32_t gap, std::int32_t work_left, std::int32_t work_right);

// The fit of a shown HUD at `now` on the monitor it is on (the one holding
// its centre: its scale and work area), which need not be the recorded one;
// on none, scale 1 and a work area just around the HUD's right edge. Pure.
std::optional<PlaceRect> hud_fit_on_monitors(
    const PlaceRect& now, double css_width, const std::vector<MonitorGeom>& monitors);

// Where a show put the HUD, which the looks after it and a drag's end hold
// it to: its right edge and top, between the left and right edges of the
// work area of the monitor it was shown on, `gap` inside them.
struct ShownSpot {
    std::int32_t work_left = 0;
    std::int32_t work_right = 0;
    std::int32_t right = 0;
    std::int32_t top = 0;
    std::int32_t gap = 0;

    // The left edge for the HUD's width now.
    std::int32_t left_for(std::int32_t width) const { return keep_right_edge(right, width, gap, work_left, work_right); }
    bool operator==(const ShownSpot&) const = default;
};

// The spot of a HUD shown at `rect`: the work area and gap of the monitor at
// its centre, else those of `holding` (the monitor of the region). Pure.
ShownSpot shown_spot(const PlaceRect& rect, const std::vector<MonitorGeom>& monitors, const MonitorGeom& holding);

struct HudWindowServices {
    shell::Shell* shell = nullptr;
    platform::WindowManager* manager = nullptr;
    // The monitors with their work areas, physical pixels.
    std::function<std::vector<MonitorGeom>()> monitors;
    // Called after every show (the topmost keeper's start).
    std::function<void()> shown;
};

class RecordingHud {
public:
    explicit RecordingHud(HudWindowServices services);
    ~RecordingHud();

    // Makes the window, hidden and parked, once. Any thread.
    void prewarm();
    // Shows the HUD beside `region` (desktop pixels) for a running
    // recording, or for a standby (which it may cover); answers the spot
    // (place none: it stays hidden).
    HudSpot place(const PlaceRect& region, bool window_notice, bool standby = false);
    // Moves the shown HUD beside a standby frame being dragged to `region`,
    // keeping its size; the last placed spot stays what restore goes back to.
    void follow(const PlaceRect& region);
    // Puts the shown HUD back at its last placed spot (a drag that ended
    // without a placement for its region).
    void restore_last_spot();
    void hide();
    // The page's request for `css_width` CSS px; only ever widens.
    void fit(double css_width);

    bool in_use() const { return m_in_use.load(); }
    // The window's native id once shown; 0 before.
    std::uint64_t native_window() const { return m_native.load(); }
    // Whether the HUD is on screen now (main thread answers within 1.5 s).
    bool visible() const;
    // Lifts the shown HUD over the other windows again, without the focus.
    void raise();

private:
    // The last show, which the looks after it hold the HUD to.
    struct Shown {
        std::chrono::steady_clock::time_point at;
        std::uint64_t generation = 0;
        ShownSpot spot;
    };
    std::vector<MonitorGeom> monitors() const;
    void show_on_main(HudSpot spot, ShownSpot shown, double scale, std::uint64_t generation);
    void hide_later();
    void later_loop();
    void ghost_checks_after(std::unique_lock<std::mutex>& lock, std::chrono::steady_clock::time_point hidden_at);
    void watch_after(std::unique_lock<std::mutex>& lock, Shown shown);

    HudWindowServices m_services;
    std::atomic<bool> m_in_use { false };
    std::atomic<std::uint64_t> m_generation { 0 };
    std::atomic<std::uint64_t> m_native { 0 };
    std::atomic<bool> m_made { false };
    std::mutex m_spot_mutex;
    std::optional<ShownSpot> m_last_spot; // the last show's
    bool m_following = false; // moved by a drag since the last show
    // The ghost checks after a hide, on a thread of their own.
    std::mutex m_later_mutex;
    std::condition_variable m_later_wake;
    std::optional<std::chrono::steady_clock::time_point> m_hidden_at;
    std::optional<Shown> m_shown;
    bool m_stop = false;
    std::thread m_later;
};

}
