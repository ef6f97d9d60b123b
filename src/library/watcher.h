#pragma once

// The watch on the active save folder. Outside changes (a file manager, a
// sync tool) arrive in bursts; one wait ("ov-watch", a job of the library's
// group) runs while events come, and acts once none came for the quiet
// time: it bumps the library revision and lets the index catch up. A burst
// therefore costs one thread and one bump, 350 ms after its last event.
// Events during that catching up are caught up with by the same wait, after
// another quiet time, so a file that arrives meanwhile is not left out.

#include "base/threads.h"
#include "platform/folder_watcher.h"

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace orvane::library {

struct WatcherHooks {
    // The folder to watch (the active save folder, resolved afresh).
    std::function<std::expected<std::filesystem::path, std::string>()> folder;
    // Runs after a burst settles, on the waiting job's thread.
    std::function<void()> settled;
    std::chrono::milliseconds quiet { 350 };
};

class LibraryWatcher {
public:
    // `jobs` runs the waits and must outlive the watcher's use. The
    // "[watch] " lines go to standard error.
    LibraryWatcher(WatcherHooks hooks, base::TaskGroup& jobs);
    ~LibraryWatcher();

    // (Re)starts the watch: creates the folder, and replaces the previous
    // watch only when the new one could be set up. Any thread.
    void start();
    // Counted events since start.
    std::uint64_t events() const { return m_events.load(); }

private:
    void on_event();
    // The wait's whole life; ends once a catch-up saw no newer event.
    void settle_when_quiet(const base::Sleeper& sleep);
    // What remains of the quiet time since the last event.
    std::chrono::milliseconds quiet_left();
    void wait_ended();

    WatcherHooks m_hooks;
    base::TaskGroup& m_jobs;
    std::atomic<std::uint64_t> m_events { 0 };
    std::mutex m_wait_mutex;
    std::chrono::steady_clock::time_point m_last_event; // under m_wait_mutex
    bool m_waiting = false; // under m_wait_mutex
    std::mutex m_current_mutex;
    std::unique_ptr<platform::FolderWatch> m_current;
};

}
