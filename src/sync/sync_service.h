#pragma once

// Folder sync as one service: the engine, the start thread that follows
// every start request (wait until the engine answers, reconcile the captures
// folder, start the background threads once), the hooks that turn sync on
// and off, the engine's status, and the engine started again when it ends
// on its own while sync is on. Lives in the state registry; its threads run
// in its own task group, stopped at exit.

#include "base/threads.h"
#include "commands/records.generated.h"
#include "sync/delete_guard.h"
#include "sync/engine_process.h"
#include "sync/rest_client.h"
#include "sync/shared_folders.h"
#include "sync/sync_env.h"

#include <atomic>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>
#include <string>

namespace orvane::sync {

class SyncService {
public:
    SyncService(SyncEnv env, EngineSetup setup);
    ~SyncService(); // stops the threads; the engine is the exit step's

    const SyncEnv& env() const { return m_env; }
    const SyncRest& rest() const { return m_rest; }
    SyncEngine& engine() { return m_engine; }
    GuardState& guard() { return m_guard; }

    // The readiness check against our engine.
    std::expected<SyncConn, std::string> ready() const;

    // The three hooks of the start-up sequence and of every settings save,
    // in this order. Sync on: a start thread; off: the engine is stopped on
    // the caller's thread.
    void apply_sync_enabled();
    void spawn_clipboard_folder_setup();
    void spawn_meta_folder_setup();

    // The body of a start thread.
    void start_thread();

    // See note_library_change (sync/face.h).
    void library_changed(const fs::path& path);

    commands::SyncStatus status();
    std::expected<void, std::string> open_ui() const;
    // Stops the engine (sync turned off, an update, the exit).
    void stop_engine();

    // Ends the service's threads (the exit; tests). Waits at most `bound`.
    void stop_threads(std::chrono::milliseconds bound);

    // The internal folder's cycles: the first after `meta_first`, the next
    // `meta_retry` after one that found no engine, else `meta_every`.
    GuardTimings guard_timings;
    std::chrono::milliseconds meta_first { 90'000 }, meta_retry { 15'000 }, meta_every { 300'000 };

    EngineCall call(const SyncConn& conn) const { return { m_env, m_rest, conn }; }

private:
    void meta_folder_loop(const base::Sleeper& sleep);
    void watch_engine(const base::Sleeper& sleep);
    void start_supervised(std::string name, std::function<void(const base::Sleeper&)> body);

    SyncEnv m_env;
    SyncRest m_rest;
    SyncEngine m_engine;
    GuardState m_guard;
    base::TaskGroup m_jobs;
    std::atomic<bool> m_background_started { false };
    std::atomic<bool> m_meta_started { false };
    std::atomic<bool> m_old_intents_removed { false };

    std::mutex m_rescan_mutex;
    bool m_rescan_pending = false;
    std::vector<std::string> m_rescan_paths;
};

}
