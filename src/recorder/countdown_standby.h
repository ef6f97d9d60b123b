#pragma once

// What may come between a confirmed region and its recording: a countdown
// on the countdown dial, or a standby in which the region waits, outlined by
// a frame the user can drag, until the user starts or cancels it.

#include "platform/screen_grab.h"
#include "recorder/start_slot.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::recorder {

// What the countdown and the standby show and read of the rest of the
// program. Called on the start threads and the command threads.
class StartScreen {
public:
    virtual ~StartScreen() = default;
    // Esc is down now, or was pressed a moment ago.
    virtual bool esc_down() = 0;
    // A standby began or ended: Esc is taken from the other windows only
    // while one waits (or something else it cancels runs).
    virtual void esc_needs_changed() { }
    // Shows the countdown dial with its `countdown-start` payload and waits
    // for its paint; answers whether a dial is there to tick.
    virtual bool show_dial(const std::string& start_payload) = 0;
    virtual void tick_dial(const std::string& tick_payload) = 0;
    virtual void hide_dial() = 0;
    // The frame around a standby's region, which the user may drag.
    virtual void show_adjustable_frame(const platform::ScreenRect& region) = 0;
    // The plain, click-through frame around the area a countdown will
    // record; the recording keeps it until its stop.
    virtual void show_fixed_frame(const platform::ScreenRect& area) = 0;
    // The rectangle the user left the frame at, once per adjustment.
    virtual std::optional<platform::ScreenRect> take_adjusted_frame() = 0;
    virtual void hide_frame() = 0;
    // The region the frame shows while the user drags it; none otherwise.
    virtual std::optional<platform::ScreenRect> frame_drag_state() { return std::nullopt; }
    // The HUD beside a standby: placed for its region, moved along with a
    // drag, put back at its last placed spot, hidden when the standby ends.
    virtual void place_standby_hud(const platform::ScreenRect&) { }
    virtual void follow_standby_hud(const platform::ScreenRect&) { }
    virtual void restore_standby_hud() { }
    virtual void hide_standby_hud() { }
};

// A region waiting in standby. The window to follow is dropped once the user
// moves the frame: the recorded area is then the frame, not the window.
struct StandbyRegion {
    std::chrono::steady_clock::time_point since;
    std::optional<std::uint64_t> window;
    platform::ScreenRect region;
};

// The one standby region behind its own lock; nested inside the start slot's
// lock where both are taken. Thread-safe.
class StandbySlot {
public:
    void set(StandbyRegion region);
    std::optional<StandbyRegion> take();
    bool present() const;
    // True also while another thread holds the lock (never waits).
    bool present_now() const;
    // Applies the user's frame: its place and size (at least 1 px), no window.
    bool adjust(const platform::ScreenRect& frame);

    // Advanced at every standby's begin and end: a watcher of an older
    // generation ends.
    std::atomic<std::uint64_t> generation { 0 };

private:
    mutable std::mutex m_mutex;
    std::optional<StandbyRegion> m_region;
};

// The recorder's countdowns on screen, for the busy questions.
struct CountdownState {
    std::atomic<bool> active { false };
    // Shared with the timed capture's dial when there is one.
    std::atomic<int>* count = nullptr;
    std::mutex deadline_mutex;
    std::optional<std::chrono::steady_clock::time_point> deadline;
};

struct CountdownSeams {
    StartScreen* screen = nullptr; // null: no dial, no Esc
    // A stop or cancel came for the start that counts down.
    std::function<bool()> stopped;
    CountdownState* state = nullptr;
    std::function<void(std::string_view)> log;
    SteadyNow now;
    std::function<void(std::chrono::milliseconds)> sleep;
};

// `run_countdown`: counts `seconds` (1 to 60) down, ticking the dial every
// 100 ms; ends early on Esc or a stop. True when it ran to its end. Blocks
// its caller for up to `seconds`.
bool run_countdown(const CountdownSeams& seams, std::uint32_t seconds);

}
