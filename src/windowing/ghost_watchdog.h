#pragma once

// The ghost watchdog: it catches a helper window left on screen while
// nothing uses it, and a hidden one left where a show would put it on
// screen, and hides and parks it. The heals' gate runs it on the main thread.

#include "platform/window_manager.h"
#include "shell/shell.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace orvane::windowing {

enum class GhostAction {
    none,
    hide_and_park, // on screen while not in use
    park,          // hidden, but left where a show would put it on screen
};

// What to do with one helper window. Pure.
GhostAction ghost_action(bool visible, bool in_use, std::int32_t left);

// One row of the ghost table: a helper window and the owner's in-use test.
struct GhostEntry {
    std::string_view label;
    std::function<bool()> in_use;
};

// The owners' in-use tests; an empty one counts as not in use.
struct GhostTests {
    std::function<bool()> countdown_active;
    std::function<bool()> flash_recent;      // fired less than 3,001 ms ago
    std::function<bool()> dock_in_use;       // shown, showing, or warming up
    std::function<bool()> clip_popup_in_use; // open, or a show is pending
    std::function<bool()> shot_toast_visible;
};

// The five rows in their order: countdown, flash, dock, clip-popup, shot-toast.
std::vector<GhostEntry> ghost_table(const GhostTests& tests);

// How the watchdog sees and moves the windows; the shell's is below, tests
// give their own.
class GhostWindows {
public:
    struct Look {
        bool visible = false;
        platform::ScreenRect rect;
    };
    virtual ~GhostWindows() = default;
    // None when the window does not exist or cannot be measured.
    virtual std::optional<Look> look(std::string_view label) = 0;
    virtual void hide(std::string_view label) = 0;
    virtual void park(std::string_view label) = 0;
};

// Over the shell's windows. Main thread.
std::unique_ptr<GhostWindows> shell_ghost_windows(shell::Shell& shell);

// Hides and parks the table's windows left visible while not in use, and
// parks hidden ones left on screen; `only` limits it to one label. Logs a
// "[ghost]" line for each window it touches. Main thread.
void ghost_window_watchdog(const std::vector<GhostEntry>& table, GhostWindows& windows, std::string_view reason,
    std::optional<std::string_view> only, const std::function<void(std::string_view)>& log);

}
