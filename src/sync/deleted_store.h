#pragma once

// The "Deleted" store of the main window: the images the engine keeps in
// the captures folder's ".stversions" (what another device deleted or
// replaced, for 30 days), newest first; restoring chosen ones (copied back,
// the version kept); deleting them all for good. Blocking file work: the
// command workers only.

#include "commands/records.generated.h"
#include "sync/rest_client.h"
#include "sync/sync_env.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace orvane::sync {

std::vector<commands::DeletedFile> list_deleted(const SyncEnv& env);

// `ready` is the engine's readiness check, for the rescan after the copies.
std::expected<std::uint32_t, std::string> restore_deleted(const SyncEnv& env, const SyncRest& rest,
    const std::function<std::expected<SyncConn, std::string>()>& ready, const std::vector<std::string>& paths);

std::expected<std::uint32_t, std::string> purge_deleted(const SyncEnv& env);

// Tells the engine the captures folder changed here and should win: a
// rescan, 400 ms, then the override request.
void rescan_and_override(const SyncRest& rest, const SyncConn& conn, std::string_view folder_id);

}
