#pragma once

// The three folders shared with the user's other devices: the captures
// (save slot 1's folder), the clipboard-sync folder and an internal folder
// for the deletion intents. Their ids, labels, places, the engine settings
// each gets when it is made, how an existing one is brought back in line,
// their ignore patterns and versioning, the engine's folder marker, and
// which devices each is shared with; pausing and resuming a folder; the
// capture file types.
//
// A folder's configuration is changed only by reading the whole object,
// changing the named members and writing it back; one lock keeps two such
// changes from losing each other's. A folder is created only when the
// engine says it has none (its answer to a failed read may be a time-out,
// and a creation of an id it holds replaces that folder whole). Blocking;
// never on the main thread.

#include "base/threads.h"
#include "sync/rest_client.h"
#include "sync/sync_env.h"

#include <atomic>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::sync {

inline constexpr std::string_view captures_folder_id = "orvane-captures";
inline constexpr std::string_view clipboard_folder_id = "orvane-clipboard";
inline constexpr std::string_view meta_folder_id = "orvane-meta";

// What a folder operation talks to.
struct EngineCall {
    const SyncEnv& env;
    const SyncRest& rest;
    SyncConn conn;
};

// A path as UTF-8 text, bytes that are not replaced by U+FFFD.
std::string path_text(const fs::path& path);
// A last-write time in ms since the epoch; 0 before 1970.
std::uint64_t modified_ms(std::int64_t seconds, long nanoseconds);

std::optional<fs::path> clipboard_sync_dir(const SyncEnv& env);
std::optional<fs::path> sync_meta_dir(const SyncEnv& env);

// The patterns a folder without any gets, in order.
const std::vector<std::string>& default_ignore_patterns();

// A path whose extension (ASCII letters in any case) is an image type
// capture writes.
bool is_capture_file_type(const fs::path& path);

// The paths, relative to `root` and "/" separated, of the capture files
// below `dir` last written at or after `since_ms`. Links are not followed,
// so a walk ends even in a folder a peer filled with links.
void list_capture_files_since(const fs::path& root, const fs::path& dir, std::uint64_t since_ms, std::vector<std::string>& out);

// The reconcile of the captures folder; answers its id.
std::expected<std::string, std::string> share_captures_folder(const EngineCall& call);
std::expected<std::string, std::string> setup_clipboard_sync_folder(const EngineCall& call);
std::expected<std::string, std::string> setup_meta_folder(const EngineCall& call);

// Makes the engine's marker folder ".stfolder" in an existing folder that
// lacks it; true when it made one.
bool restore_stfolder_marker(const SyncEnv& env, const fs::path& location);
void set_folder_ignores(const EngineCall& call, std::string_view folder_id);
void set_folder_versioning(const EngineCall& call, std::string_view folder_id);

std::expected<void, std::string> share_folder_with_device(const EngineCall& call, std::string_view folder_id, std::string_view device_id);
std::expected<void, std::string> unshare_folder_from_device(const EngineCall& call, std::string_view folder_id, std::string_view device_id);
std::string folder_settings_error(const SyncEnv& env);

std::expected<void, std::string> set_folder_paused(const EngineCall& call, std::string_view folder_id, bool paused);
// The ids among the captures and clipboard folders the engine holds paused.
std::vector<std::string> paused_sync_folders(const EngineCall& call);

// Whether the engine reads `device` as holding the folder: true, false, or
// none when it cannot tell (an engine older than the member it answers in).
std::optional<bool> peer_folder_state(const EngineCall& call, std::string_view folder_id, std::string_view device_id);

// One pass of the clipboard folder's set-up: the folder, then every peer.
void sync_clipboard_folder_pass(const EngineCall& call);
// One cycle of the internal folder: shared with the peers that share the
// clipboard folder. False when the cycle ended early for want of the folder
// (the next one comes sooner).
bool sync_meta_folder_cycle(const EngineCall& call);
// Earlier releases kept the intents in ".orvane-intent" of the captures
// folder; the first call in a process removes it.
void remove_old_intent_folder(const SyncEnv& env, std::atomic<bool>& done);

// Whether two device IDs name one device (letters in any case).
bool same_device(std::string_view a, std::string_view b);
// Whether a device list (the "devices" member of a folder) holds the device.
bool device_list_contains(const JsonObject& devices, std::string_view device_id);

}
