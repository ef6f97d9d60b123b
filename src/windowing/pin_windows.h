#pragma once

// The window of each pin: a frameless page window above the normal windows
// and off the taskbar, sized to fit its image on the monitor of the main
// window (else the primary one), shown with the focus, and held where it was
// put for its first 2.25 s unless the user takes it. Closing a pin forgets
// its image and closes its window; the window's destruction forgets the rest.

#include "base/threads.h"
#include "platform/screen_grab.h"
#include "platform/window_stack.h"
#include "shell/shell.h"
#include "windowing/click_ring.h"
#include "windowing/pins.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

namespace orvane::windowing {

struct PinWindowsInputs {
    shell::Shell* shell = nullptr;             // null: pins are registered but get no window
    platform::ScreenGrab* screens = nullptr;   // the monitors; null: a 1920 × 1080 area
    base::TaskGroup* jobs = nullptr;           // the settle checks; null: none
    std::function<void(std::string_view)> log; // the geometry log
    // The desktop's windows, for telling a click elsewhere from one on our
    // own windows, and the presses the launcher's pointer watch records;
    // either null: no pin closes on a click elsewhere.
    platform::WindowStack* windows = nullptr;
    std::shared_ptr<const ClickRing> clicks;
    // Runs the click-outside watcher: `round` reads the presses since the
    // last round and answers false once no pin is watched, which ends the
    // watcher. Empty: a job of `jobs` running a round every 25 ms.
    std::function<void(std::function<bool()> round)> run_watcher;
};

// Whether a press at (x, y) lands outside every window of ours: on another
// program's window or on the desktop itself. `windows` topmost first. Pure.
bool press_is_outside(std::int32_t x, std::int32_t y, const std::vector<platform::TopWindow>& windows);

class PinWindows {
public:
    PinWindows(std::shared_ptr<PinRegistry> registry, PinWindowsInputs inputs);

    // Registers the pin and has its window built and shown through the main
    // thread; returns its id at once. Any thread.
    // With `close_on_outside_click`, a later press outside our windows
    // closes it. `on_closed` runs once when the pin is closed (its window
    // closed by the user, `close`), on that caller's thread; never when the
    // program ends with the pin open or its window could not be built.
    std::uint64_t open(std::shared_ptr<const PinPicture> image, std::optional<PinSource> source,
        bool close_on_outside_click = false, std::function<void()> on_closed = {});
    // Closes the pin at the next press outside our windows; one watcher
    // serves every watched pin and runs while one is. Called once the pin's
    // window shows. Any thread.
    void watch_outside_clicks(std::uint64_t id);
    // Watched pins, for tests.
    std::size_t watched() const;
    // Forgets the pin's image and closes its window; nothing for a pin that
    // is gone. Any thread.
    void close(std::uint64_t id);
    // For the shell's window events: "destroyed" of a pin window forgets it.
    void on_window_event(std::string_view label, shell::WindowEventKind kind);

    PinRegistry& registry() { return *m_registry; }

private:
    PinArea area_now() const;
    void build(std::uint64_t id, PinPlace place, bool close_on_outside_click);
    // One round of the watcher: the presses recorded since the last one, in
    // order; false once no pin is watched. The watcher's thread only.
    bool read_presses();
    void settle(std::uint64_t id, PinPlace place);
    // The pin's `on_closed`, forgotten here; empty when it has none.
    std::function<void()> take_on_closed(std::uint64_t id);

    std::shared_ptr<PinRegistry> m_registry;
    PinWindowsInputs m_in;
    // Pin id → the press count when it began to be watched, so the press
    // that opened a pin never closes it.
    mutable std::mutex m_watch_mutex;
    std::map<std::uint64_t, std::uint64_t> m_watched;
    bool m_watching = false;
    // Where the watcher's next round begins; its thread's alone once started.
    std::uint64_t m_next_press = 0;
    std::mutex m_closed_mutex;
    std::map<std::uint64_t, std::function<void()>> m_on_closed;
};

// The settle rule: whether a window found at `found` must be put back to
// `wanted` (more than 8 pixels off in position or size). Pure.
bool pin_needs_putting_back(const platform::ScreenRect& found, const platform::ScreenRect& wanted);

}
