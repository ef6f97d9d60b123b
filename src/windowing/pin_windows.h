#pragma once

// The window of each pin: a frameless page window above the normal windows
// and off the taskbar, sized to fit its image on the monitor of the main
// window (else the primary one), shown with the focus, and held where it was
// put for its first 2.25 s unless the user takes it. Closing a pin forgets
// its image and closes its window; the window's destruction forgets the rest.

#include "base/threads.h"
#include "platform/screen_grab.h"
#include "shell/shell.h"
#include "windowing/pins.h"

#include <functional>
#include <memory>
#include <string_view>

namespace orvane::windowing {

struct PinWindowsInputs {
    shell::Shell* shell = nullptr;             // null: pins are registered but get no window
    platform::ScreenGrab* screens = nullptr;   // the monitors; null: a 1920 × 1080 area
    base::TaskGroup* jobs = nullptr;           // the settle checks; null: none
    std::function<void(std::string_view)> log; // the geometry log
};

class PinWindows {
public:
    PinWindows(std::shared_ptr<PinRegistry> registry, PinWindowsInputs inputs);

    // Registers the pin and has its window built and shown through the main
    // thread; returns its id at once. Any thread.
    std::uint64_t open(std::shared_ptr<const PinPicture> image, std::optional<PinSource> source);
    // Forgets the pin's image and closes its window; nothing for a pin that
    // is gone. Any thread.
    void close(std::uint64_t id);
    // For the shell's window events: "destroyed" of a pin window forgets it.
    void on_window_event(std::string_view label, shell::WindowEventKind kind);

    PinRegistry& registry() { return *m_registry; }

private:
    PinArea area_now() const;
    void build(std::uint64_t id, PinPlace place);
    void settle(std::uint64_t id, PinPlace place);

    std::shared_ptr<PinRegistry> m_registry;
    PinWindowsInputs m_in;
};

// The settle rule: whether a window found at `found` must be put back to
// `wanted` (more than 8 pixels off in position or size). Pure.
bool pin_needs_putting_back(const platform::ScreenRect& found, const platform::ScreenRect& wanted);

}
