#pragma once

// The list of parts roots (".ovrec" folders) holding a recording whose
// placement was put off: a recording started under another save slot is
// still found and finished by the next start's recovery, which visits these
// roots besides the current save folder's. One compact JSON array of
// folder paths in "video-pending-roots.json" beside the settings.

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::recorder {

namespace fs = std::filesystem;

inline constexpr const char* pending_roots_name = "video-pending-roots.json";

// The roots listed in `file`; empty when it is missing, unreadable or not an
// array of texts (the next update writes it whole again). Texts that are
// not paths of ours are kept as they are.
std::vector<fs::path> read_pending_roots(const fs::path& file);

// Lists `folder` once, at the end (add), or takes it off; the file is
// rewritten whole through a temporary sibling and a rename. Updates of the
// process are serialised, so two threads never lose each other's entries.
// Fails with the step that failed; the old file then stays as it was.
std::expected<void, std::string> update_pending_roots(const fs::path& file, const fs::path& folder, bool add);

class SaveJobs;
// Whether `root` holds a recording that still waits for placement and that
// no save works on now (`jobs` null: none does); false when the root cannot
// be listed.
bool root_waits_for_placement(const fs::path& root, const SaveJobs* jobs);

}
