#pragma once

// The capture dock's placement record and the short watch after each show:
// a window manager or a display tool may move the dock right after it was
// shown, so its place is looked at again a few times and, when it moved,
// put back through the main thread. The record also answers the ghost
// watchdog whether a visible dock is legitimately visible.

#include "base/threads.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::windowing {

// The dock's place on the desktop in physical pixels.
struct DockBox {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    bool operator==(const DockBox&) const = default;
};

enum class DockState : std::uint8_t {
    idle = 0,
    showing = 1,
    shown = 2,
};

struct DockRecord {
    std::uint64_t show_generation = 0;
    DockState state = DockState::idle;
    bool visible = false;
    DockBox target;
    bool page_asked_shown = false;
};

// Behind one lock; thread-safe.
class DockPlacement {
public:
    DockRecord read() const;
    // `change` runs under the lock.
    void update(const std::function<void(DockRecord&)>& change);
    // True when the dock page asked to be shown or the dock is not idle.
    bool dock_in_use() const;

private:
    mutable std::mutex m_mutex;
    DockRecord m_record;
};

struct DockLook {
    DockBox rect; // zeros when it could not be read
    bool visible = false;
};

struct DockWatchJob {
    std::string tag;               // at the head of the log lines
    std::uint64_t show_generation = 0;
    bool log_every_check = false;  // otherwise only displaced checks are logged
    bool has_main = false;         // the main window's state is logged too
};

struct DockWatchSeams {
    // The wait of the watcher's thread group: false once it stopped.
    base::Sleeper sleep;
    std::function<DockLook()> dock;
    std::function<DockLook()> main;
    // Runs the step on the main thread; false when it could not be posted
    // (the step is then dropped).
    std::function<bool(std::function<void()>)> run_on_main;
    // Main thread: the dock at `target` again (size, then position), without
    // activation.
    std::function<void(DockBox target)> place;
    std::function<void(std::string_view line)> log; // the diagnostic log
};

// Checks 150, 350, 600 and 1,500 ms after its start; ends at the first check
// that finds the dock hidden or shown anew. Blocks its thread for up to 1.5 s.
void dock_placement_watcher(const DockPlacement& placement, const DockWatchJob& job, const DockWatchSeams& seams);

}
