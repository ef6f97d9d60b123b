#pragma once

// The guard against a mass deletion arriving through sync. Deletions from
// other devices land in the captures folder's ".stversions"; the guard polls
// it, groups a burst, and when at least 10 files and 80 % of the folder went
// and the sending device did not declare them beforehand, pauses the folder
// in the engine, keeps the event as a trip (in memory and in
// "sync_guard_trip.json"), raises the main window, notifies and tells the
// pages; a smaller burst gives a notice. The resolution commands read and
// clear the pending records and open a grace period after a resume.
//
// What it does not know it never counts: a versions folder it cannot read is
// no empty folder, and a folder size the engine does not give is no zero.
// The guard follows the save folder when the user moves it.

#include "base/threads.h"
#include "commands/records.generated.h"
#include "sync/shared_folders.h"
#include "sync/versions_folder.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace orvane::sync {

using GuardTrip = commands::GuardTrip;

// A pending trip or notice, with the number that tells a newer one from the
// one a command took out.
class PendingRecord {
public:
    struct Taken {
        GuardTrip trip;
        std::uint64_t generation = 0;
    };
    void put(GuardTrip trip);
    std::optional<Taken> get() const;
    // Forgets the record only when it is still the one of `generation`.
    bool forget(std::uint64_t generation);
    void clear();

private:
    mutable std::mutex m_mutex;
    std::optional<GuardTrip> m_trip;
    std::uint64_t m_generation = 0;
};

struct GuardState {
    PendingRecord trip;
    PendingRecord notice;
    std::atomic<std::uint64_t> grace_until_ms { 0 };
};

std::optional<fs::path> guard_trip_path(const SyncEnv& env);
std::optional<GuardTrip> read_guard_trip(const SyncEnv& env);
void write_guard_trip(const SyncEnv& env, const GuardTrip& trip);
// Forgets the pending trip taken at `generation` and its file.
void forget_trip(const SyncEnv& env, GuardState& state, std::uint64_t generation);
void start_guard_grace(const SyncEnv& env, GuardState& state, std::string_view reason);

// The versions of the save folder, or none when the folder or its versions
// folder is there but cannot be read.
std::optional<VersionsSnapshot> readable_snapshot(const fs::path& save_folder);

struct GuardTimings {
    std::chrono::milliseconds poll { 3000 };
    std::chrono::milliseconds engine_wait { 2000 };
    int engine_attempts = 15;
    std::chrono::milliseconds intent_wait { 20000 };
};

// The guard thread's body; returns when `sleep` says the service stops.
// `ready` is the engine's readiness check.
void sync_delete_guard(const SyncEnv& env, const SyncRest& rest, GuardState& state,
    const std::function<std::expected<SyncConn, std::string>()>& ready, const base::Sleeper& sleep, GuardTimings timings = {});

// The trip rule: at least 10 files, and at least 80 % of the folder.
bool mass_deletion(std::uint64_t count, std::uint64_t total);

}
