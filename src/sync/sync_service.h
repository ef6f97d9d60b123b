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
    // `owned` holds what `env` points into (the HTTP client), for as long
    // as a thread of the service may use it.
    SyncService(SyncEnv env, EngineSetup setup, std::shared_ptr<const void> owned = {});
    // Stops the threads and waits (boundedly) for them; one still running
    // then keeps what it uses of the service and reaches the rest of the
    // program no more. The engine is the exit step's.
    ~SyncService();
    SyncService(const SyncService&) = delete;
    SyncService& operator=(const SyncService&) = delete;

    const SyncEnv& env() const;
    const SyncRest& rest() const;
    SyncEngine& engine();
    GuardState& guard();

    // The readiness check against our engine.
    std::expected<SyncConn, std::string> ready() const;

    // The three hooks of the start-up sequence and of every settings save,
    // in this order. Sync on: a start thread; off: the engine is stopped on
    // the caller's thread. Either way the pages hear the switch
    // ("sync-switched"), so what asks the engine asks only while it runs.
    void apply_sync_enabled();
    void spawn_clipboard_folder_setup();
    void spawn_meta_folder_setup();

    // The body of a start thread.
    void start_thread();

    // A library file was written, renamed or removed (`path` empty:
    // somewhere in the library; the library's change listener). While sync
    // runs, the engine rescans that path of the captures folder (or the
    // whole folder) about 100 ms later, so the other devices get it at once
    // instead of after the engine's own watcher delay. Any thread; returns
    // at once.
    void library_changed(const fs::path& path);

    commands::SyncStatus status();
    std::expected<void, std::string> open_ui() const;
    // Stops the engine (sync turned off, an update, the exit).
    void stop_engine();

    // Ends the service's threads (the exit; tests). Waits at most `bound`.
    void stop_threads(std::chrono::milliseconds bound);

    EngineCall call(const SyncConn& conn) const;

private:
    // What the threads use, held apart so that the group can keep it for a
    // thread that outlives the service's wait.
    struct Core;

    std::shared_ptr<Core> m_core;
};

}
