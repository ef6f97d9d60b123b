#pragma once

// Two threads on the engine's event stream. "ov-sync-intent" sees the
// user delete five or more files of the captures folder here in one burst
// and writes them into this device's intent file in the internal folder,
// which the engine carries to the other devices: their guards then take the
// deletion for what it is. "ov-clip-evpoke" wakes the clipboard monitor as
// soon as a file of the clipboard folder arrived.
//
// The engine hands a type-filtered event stream only the events after its
// first request for that type, and a request that finds none waits its
// whole time-out: so each new stream starts with a request that does not
// wait, and takes its starting point from the engine's last event.

#include "base/threads.h"
#include "sync/rest_client.h"
#include "sync/sync_env.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace orvane::sync {

using ReadyCheck = std::function<std::expected<SyncConn, std::string>()>;

struct IntentTimings {
    std::chrono::milliseconds sync_off { 10'000 };
    std::chrono::milliseconds retry { 3'000 };
    std::chrono::seconds idle_wait { 60 };
    std::chrono::seconds burst_wait { 4 };
};

void sync_intent_watch(const SyncEnv& env, const SyncRest& rest, const ReadyCheck& ready, const base::Sleeper& sleep,
    IntentTimings timings = {});
void clip_evpoke_watch(const SyncEnv& env, const SyncRest& rest, const ReadyCheck& ready, const base::Sleeper& sleep,
    IntentTimings timings = {});

// Appends an entry of the first 5000 paths to this device's intent file
// ("<first 7 of its ID>.json" in sync_meta/intent), keeping the entries of
// the last 30 minutes, through a temporary sibling.
void record_intent(const SyncEnv& env, const SyncRest& rest, const SyncConn& conn, const std::vector<std::string>& paths);

}
