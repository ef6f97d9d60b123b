#pragma once

// Putting a recording's parts in place: the parts of a work folder become one
// file in the save folder under a free name (never replacing a file), the
// recovery record names the destination before the move, and the work folder
// goes only once the file is there. Every step can be redone from what is on
// disk, which is what the recovery at the next start does. Blocking file and
// remux work on the calling thread.

#include "recorder/work_folder.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::recorder {

enum class PlaceMode {
    none,
    // Right after a stop: a single closed part is moved as it is.
    after_stop,
    // A process that could not finish: the parts are copied into a new file,
    // which also mends a part cut off in the middle of a fragment.
    recovery,
};

// Places the parts of `paths.work_folder` at `paths.output` or its first free
// variant ("<stem>-1.mp4", ...); the path placed. Fails with "no parts are
// left", or the join's or the move's text; the work folder then stays.
std::expected<fs::path, std::string> place_recording(const RecordingPaths& paths, PlaceMode mode);

// Moves `from` to `to`, failing with "exists" rather than replacing.
std::expected<void, std::string> move_no_replace(const fs::path& from, const fs::path& to);

// What recovery did with one recording: "recovered" (path: the placed
// file), "retry" (the next start tries again; path: the final path) or
// "kept" (given up, the parts stay; path: the work folder).
struct RecoveryNotice {
    std::string kind;
    fs::path path;
};

// Every marker in `save_folder`'s parts root except `skip`: its work folder
// (always the one beside the marker, whatever the record says) is placed in
// `save_folder`. A recording tried three times is given up and left alone.
std::vector<RecoveryNotice> recover_folder(const fs::path& save_folder, const std::optional<fs::path>& skip);

}
