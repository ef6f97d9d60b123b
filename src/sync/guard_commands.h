#pragma once

// The main page's side of the mass-deletion guard: the pending trip and
// notice read, accepted, dismissed or restored from the versions folder,
// and the paused shared folders read and resumed.

#include "commands/module.h"
#include "sync/sync_service.h"

#include <cstdint>
#include <expected>
#include <string>

namespace orvane::sync {

// Copies the event's files back out of ".stversions" (those it names and
// the capture files written since 15 s before it), resumes a paused folder
// and tells the engine; answers how many came back.
std::expected<std::uint32_t, std::string> restore_from_versions(const EngineCall& call, GuardState& guard, const GuardTrip& event);

void fill_guard_bodies(commands::ModuleFill& fill, SyncService* service);

}
