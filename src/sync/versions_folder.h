#pragma once

// The engine's versions folder ".stversions" of the captures folder, where
// it keeps what another device deleted or replaced: the listing of its
// capture files, the picture of it the guard compares from poll to poll,
// the guard's baseline file carrying that picture between runs, and the
// removal of emptied sub-folders after a purge. Links are never followed
// and never listed: a peer's link could point anywhere on this computer.
// No state; unreadable folders count as empty. Any thread.

#include "commands/records.generated.h"
#include "sync/sync_env.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvane::sync {

// Relative path ("/" separated) to last-write time in ms.
using VersionsSnapshot = std::map<std::string, std::uint64_t>;

// One DeletedFile for each regular capture file below `dir`, depth first in
// listing order.
void list_versions_files(const fs::path& dir, std::vector<commands::DeletedFile>& out);
VersionsSnapshot versions_snapshot(const fs::path& save_folder);

std::optional<fs::path> guard_baseline_path(const SyncEnv& env);
// Through a temporary sibling, so a crash leaves the old baseline or the new.
void save_guard_baseline(const SyncEnv& env, const VersionsSnapshot& snapshot);
// None unless the file is a JSON object of non-negative integers.
std::optional<VersionsSnapshot> load_guard_baseline(const SyncEnv& env);

// Copies `relative` ("/" separated, below `.stversions`) back to the same
// place in `save_folder`, making missing folders. The version stays. A
// newer file of that name is never replaced: the copy then takes the first
// free name "<stem> (2).<ext>", "(3)" and so on. Refused: an absolute path,
// a ".." component, a link anywhere on either side (a peer's link would
// lead the copy out of the folder) and anything but a regular file.
// Answers where the copy went.
std::expected<fs::path, std::string> restore_version(const fs::path& save_folder, std::string_view relative);

// Removes the empty sub-folders of `dir`, deepest first; never `dir` itself,
// never a file.
void prune_empty_dirs(const fs::path& dir);

}
