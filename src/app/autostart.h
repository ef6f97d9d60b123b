#pragma once

// Start with the desktop session (the entries themselves are the platform's:
// platform/start_entries.h). The feature counts as on when either entry
// exists. At every start while it is on, a missing or stale autostart entry
// is rewritten and the unit renewed.

#include "platform/start_entries.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace orvane::app {

// `get_autostart`: on when the autostart entry or the unit starts the running
// executable (a stale entry that names another path does not count).
bool autostart_enabled_for(const platform::StartEntries& entries, const std::filesystem::path& executable);

// True when `executable` runs from its build tree (the build's CMakeCache.txt
// beside it). Such a copy neither turns start with the desktop on at its first
// run nor repairs an entry towards itself: the next clean or checkout takes an
// entry's target away. Only the user's switch writes one for it.
bool runs_from_build_tree(const std::filesystem::path& executable);

// Where the background renewal runs.
struct AutostartRepairHooks {
    // Runs a job on a thread of its own, for no longer than the application.
    std::function<void(std::function<void()>)> start_job;
};

// The start-up repair: when the autostart entry is absent and no unit exists,
// the feature is off and nothing is touched. Otherwise a missing or stale
// entry is rewritten ("[autostart] repaired stale Run entry: <old> -> <new>"
// or "[autostart] repair failed: <error>" to stderr) and the unit is renewed
// on a detached thread ("[autostart] task self-heal failed: <error>" to the
// diagnostic log). Without a known executable only the check runs.
void repair_autostart_entry(const platform::StartEntries& entries,
    const std::expected<std::filesystem::path, std::string>& executable, const AutostartRepairHooks& hooks);

}
