#pragma once

// The dock's window: built hidden once, shown where the `dock_corner`
// setting puts it (above the other windows, never with the focus), hidden
// again when it empties or a capture needs the screen, and put back when
// something moves it. Every show, hide and placement carries a generation,
// so a placement that reaches the main thread after a newer show or hide
// does nothing.

#include "platform/screen_grab.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "shell/shell.h"
#include "shell/window_labels.h"
#include "windowing/face.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::windowing {

using shell::dock_label;

// What the page asks for, in logical pixels.
struct DockGeometry {
    double width = 0;
    double height = 0;
    double x = 0;
    double y = 0;
};

enum class DockPhase { hidden, warming, shown };

struct DockShowState {
    std::uint64_t generation = 0;
    DockPhase phase = DockPhase::hidden;
    DockGeometry wanted;
    bool placed = false;
    platform::ScreenRect last_placed;
    // Shows that came without a finished warm-up.
    std::uint32_t cold_shows = 0;
};

// Where the dock goes, in physical pixels: in the corner the setting names
// ("top…" or bottom, "…-right" or left) 16 logical pixels in from the work
// area's edges, or at the page's own position when there is no work area or
// the dock would not fit in it. Pure.
platform::ScreenRect dock_rect(const DockGeometry& geometry, double scale,
    const std::optional<platform::ScreenRect>& work_area, std::string_view corner);

// The cards' rectangles (logical pixels of the window) in physical pixels,
// grown outwards to whole pixels; empty ones left out. Pure.
std::vector<platform::ScreenRect> dock_card_area(const std::vector<DockGeometry>& cards, double scale);

struct DockWindowInputs {
    shell::Shell* shell = nullptr;
    platform::WindowManager* manager = nullptr;
    // Cuts the window to the cards; null: the whole window takes clicks.
    platform::WindowShape* shape = nullptr;
    std::function<std::string()> corner;       // the `dock_corner` setting now
    std::function<void(std::string_view)> log; // the geometry log
    // Runs the warm-up before a first show off the caller's thread; empty:
    // on the caller's.
    std::function<void(std::function<void()>)> spawn;
    // The warm-up's waits; false when the program stops meanwhile. Empty:
    // the thread sleeps.
    std::function<bool(std::chrono::milliseconds)> sleep;
};

inline constexpr int dock_warm_attempts = 3;
inline constexpr std::chrono::milliseconds dock_session_wait_step { 50 };
inline constexpr std::chrono::milliseconds dock_session_wait_limit { 30'000 };

// Any thread; window work goes through the main thread.
class DockWindow {
public:
    explicit DockWindow(DockWindowInputs inputs);

    // Builds the hidden window when there is none. Main thread. Fails with
    // the shell's text.
    std::expected<void, std::string> build();
    // The same from any thread; false when it failed or the main thread did
    // not answer in time.
    std::expected<void, std::string> build_from_any_thread();
    // Builds the window and lets its page paint once off every screen, so
    // that its first show is not a blank frame. Blocks about 300 ms; not on
    // the main thread.
    std::expected<void, std::string> build_and_warm(const std::function<bool(std::chrono::milliseconds)>& sleep);
    // The page's show request: placed at once when shown, else first
    // warmed: after any region session, composed on the screen once where
    // nobody sees it (three tries), then placed. A show without a finished
    // warm-up is counted and logged.
    void show(DockGeometry geometry);
    // Set by capture before the first show; without it every first show is cold.
    void set_warmer(DockWarmer warmer);
    void hide();
    // Takes a visible dock off the screen for a capture without changing the
    // show state; true when it was visible.
    bool hide_for_session();
    // Shown and placed, for putting it back after a grab.
    bool placed_and_shown() const;
    // Shown, showing, or warming up.
    bool in_use() const;
    // Shows the placed dock again without the focus (after a grab).
    void show_again();
    void on_window_event(std::string_view label, shell::WindowEventKind kind);
    // The page's cards as they lie in the window now: only they show and
    // take the pointer, and a click between or around them reaches the
    // window below. Kept and given again to every placement.
    void set_card_area(std::vector<DockGeometry> cards);

    DockShowState state() const;

private:
    void place(DockGeometry geometry, std::uint64_t generation);
    void apply(platform::ScreenRect rect, std::uint64_t generation);
    void warm_then_show();
    // Waits while a region session is under way, 30 s at most; false when
    // the program stops meanwhile.
    bool wait_out_region_session();
    // Main thread: the kept card area onto the window, when it exists.
    void apply_card_area();

    DockWindowInputs m_in;
    mutable std::mutex m_mutex;
    DockShowState m_state;
    // The page's cards in logical pixels; none before the page told them.
    std::optional<std::vector<DockGeometry>> m_cards;
    DockWarmer m_warmer;
    bool m_warm_running = false;
    // Set once the window exists, so a capture need not wait for a busy
    // main thread to learn it.
    std::atomic<bool> m_built { false };
    std::function<void(platform::ScreenRect rect, std::uint64_t generation)> m_shown_event;

public:
    // Runs on the main thread after each placement (the page's "dock-shown"
    // and the placement's watch); set before the first show.
    void set_shown_event(std::function<void(platform::ScreenRect rect, std::uint64_t generation)> shown)
    {
        m_shown_event = std::move(shown);
    }
};

}
