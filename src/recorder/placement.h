#pragma once

// Putting a recording's parts in place: the parts of a work folder become
// `joined.mp4` (with the microphone kept apart, `joined-mic.mp4`), the
// recovery record names the destination before the move (the commit mark),
// the file moves to a free name in the save folder (never replacing a file),
// and the work folder goes only once the file is there. Every step can be
// redone from what is on disk: a later run that finds a commit mark finishes
// that commit instead of joining again. Blocking file and media work on the
// calling thread.

#include "platform/mic_mix.h"
#include "recorder/recorder_types.h"
#include "recorder/work_folder.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace orvane::recorder {

// The file operations of the placement, replaceable to stage a file held
// open or a slow disk.
struct PlaceFiles {
    // Moves `from` to `to` without replacing anything at `to`.
    std::function<std::error_code(const fs::path& from, const fs::path& to)> rename;
    std::function<void(std::chrono::milliseconds)> sleep;
};
PlaceFiles system_place_files();

struct JoinRequest {
    RecordingPaths paths;
    // The microphone recorded apart (".micaudio" beside the output), if any.
    std::optional<fs::path> sidecar;
    // Parts that do not play are left out of the join (they stay on disk).
    bool leave_out_unplayable = false;
    MicWork mic;
    PlaceFiles files = system_place_files();
};

// Why a recording went in place as it was recorded, in fragments (which
// some players seek in poorly), instead of copied into a plain MP4.
enum class AsRecorded {
    none,
    // The disk had no room for the copy.
    no_room,
    // The copy failed otherwise (`JoinResult::copy_error` says how).
    copy_failed,
};

struct JoinResult {
    fs::path placed;
    // The microphone kept beside the file instead of merged.
    std::optional<fs::path> kept_mic;
    AsRecorded as_recorded = AsRecorded::none;
    std::string copy_error;
};

struct JoinFailure {
    std::string error;
    std::optional<fs::path> kept_mic;
};

// `join_recording_parts`: see the top of this file. Fails with "残っている断片がありません"
// (nothing left; the folder and marker are gone), "読める断片がありません" (the
// folder is kept, marked unrecoverable), "commit: ..." (a commit mark stays
// for a later run), "joined file unreadable: ..." or the join's own text. A
// commit mark that cannot be written (a full disk) does not stop the move.
std::expected<JoinResult, JoinFailure> join_recording_parts(const JoinRequest& request);

// Moves `source` to `marker.dst`, or to a free name beside it when that is
// taken (the marker file is rewritten with the new name before the move).
// A move refused because the file is busy or denied is tried 4 times, 3 s
// apart, and names the processes holding `source` once. The placed path.
std::expected<fs::path, std::string> place_recording(
    const fs::path& source, const fs::path& marker_path, Marker& marker, const PlaceFiles& files);

// Whether something (a link too) stands at `path`; a path that cannot be
// examined counts as free.
bool exists_here(const fs::path& path);
// Removes `path` if it is there; a failure is left for a later run.
void remove_quietly(const fs::path& path);

// Moves `from` to `to`, failing with "exists" rather than replacing.
std::expected<void, std::string> move_no_replace(const fs::path& from, const fs::path& to);

// What recovery did with one recording: "recovered" (path: the placed
// file), "retry" (the next start tries again; path: the final path), "kept"
// (given up after the last attempt, the parts stay; path: the work folder)
// or "lost" (it can never be joined; path: the final path).
struct RecoveryNotice {
    std::string kind;
    fs::path path;
};

// Every marker in `save_folder`'s parts root except `skip`: its work folder
// (always the one beside the marker, whatever the record says) is placed in
// `save_folder`, with the microphone recorded apart beside it. A recording
// tried three times is given up and left alone.
std::vector<RecoveryNotice> recover_folder(
    const fs::path& save_folder, const std::optional<fs::path>& skip, const MicWork& mic = {});

// The sidecar a recording of `paths` writes its microphone to.
fs::path mic_sidecar_path(const RecordingPaths& paths);
// Where the microphone of an unsaved recording lies: the name its record
// holds (a failed join kept it there; only a name in the save folder), else
// its sidecar; nothing when neither is there.
std::optional<fs::path> recording_mic(const RecordingPaths& paths);

}
