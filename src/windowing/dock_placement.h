#pragma once

// The capture dock's placement record and the short watch after each show:
// a window manager or a display tool may move the dock right after it was
// shown, so its place is looked at again a few times and, when it moved,
// put back through the main thread. The record also answers the ghost
// watchdog whether a visible dock is legitimately visible.

#include "base/threads.h"
#include "platform/geometry.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

namespace orvane::windowing {

enum class DockState : std::uint8_t {
    idle = 0,
    showing = 1,
    shown = 2,
};

struct DockRecord {
    std::uint64_t show_generation = 0;
    DockState state = DockState::idle;
    bool visible = false;
    platform::ScreenBox target; // where the dock goes on the desktop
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
    platform::ScreenBox rect; // zeros when it could not be read
    bool visible = false;
};

struct DockWatchJob {
    std::string tag;               // at the head of the log lines
    std::uint64_t show_generation = 0;
    bool log_every_check = false;  // otherwise only displaced checks are logged
    bool has_main = false;         // the main window's state is logged too
};

// What the watcher asks of the desktop. `dock` and `main` are called on the
// watcher's thread; `place` only inside a step handed to `run_on_main`.
class DockWatchHost {
public:
    virtual ~DockWatchHost() = default;
    // The dock window now; zeros and not visible when it could not be read.
    virtual DockLook dock() = 0;
    // The main window now, for the log; zeros and not visible when unknown.
    virtual DockLook main() = 0;
    // Runs the step on the main thread; false when it could not be posted
    // (the step is then dropped).
    virtual bool run_on_main(std::function<void()> step) = 0;
    // Main thread: the dock at `target` again (size, then position), without
    // activation.
    virtual void place(platform::ScreenBox target) = 0;
};

struct DockWatchSeams {
    // The wait of the watcher's thread group: false once it stopped.
    base::Sleeper sleep;
    // Kept by each step it is handed, so a step that runs late still finds it.
    std::shared_ptr<DockWatchHost> host;
    std::function<void(std::string_view line)> log; // the diagnostic log
};

// Checks 150, 350, 600 and 1,500 ms after its start; ends at the first check
// that finds the dock hidden or shown anew. Blocks its thread for up to 1.5 s.
void dock_placement_watcher(const DockPlacement& placement, const DockWatchJob& job, const DockWatchSeams& seams);

}
