#pragma once

// The save folder, which is the library: resolved from the settings fields,
// and the small path rules the library and every user of that folder share:
// which files belong to it and which sub-folder names a page may name.
// Nothing here creates folders. Pure functions; any thread.

#include "platform/folders.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::settings {

namespace fs = std::filesystem;

// The settings fields the resolution reads, copied out of the record.
struct SaveFolderFields {
    std::optional<fs::path> save_dir;
    std::optional<fs::path> save_dir_2;
    std::optional<fs::path> save_dir_3;
    std::uint32_t save_slot = 1;
};

// The folder of the active slot: the second or third folder when that slot is
// chosen and its folder is set and not empty, else `save_dir`, else the
// "captures" folder of the local data folder. An empty `save_dir` counts as
// unset, like the extra slots. Fails only when the local data folder cannot be
// found: "Failed to resolve app local data dir: " and the reason.
std::expected<fs::path, std::string> active_save_dir(const SaveFolderFields& fields, const platform::Folders& folders);
// The same with the slot ignored (folder sync and the deleted-files store).
std::expected<fs::path, std::string> primary_save_dir(const SaveFolderFields& fields, const platform::Folders& folders);

// The text after the last dot of the final component; none when the name has
// no dot or its only dot is the first character.
std::optional<std::string> path_extension(const fs::path& path);
// The final component without its extension (by the rule above).
std::string path_stem(const fs::path& path);

// Library file kinds, by extension in any ASCII letter case ("tif" is not an
// image extension).
bool is_image_path(const fs::path& path);
bool is_video_path(const fs::path& path);
bool is_library_path(const fs::path& path);
// Whether a file of the save folder is listed as a capture: a library kind
// whose name is not hidden ("." first), as the temporary siblings of saves
// and exports are.
bool is_capture_path(const fs::path& path);

// A single folder name directly under the save folder, trimmed; none for an
// absent, blank or refused name (one that begins with "." or holds "/", "\",
// ".." or a control character). A refused name means the root.
std::optional<std::string> sanitize_subdir(const std::optional<std::string>& subdir);

// A path as UTF-8 text, invalid bytes replaced by U+FFFD.
std::string path_text(const fs::path& path);

// Milliseconds since the Unix epoch of a file time; none before the epoch.
std::optional<std::uint64_t> unix_ms(fs::file_time_type time);

// Whether `inner`, once both are made canonical (links followed; an
// unresolvable path taken as it is), lies in `folder` or below it.
bool lies_within(const fs::path& inner, const fs::path& folder);

// Whether a folder entry may be listed or indexed as part of the library
// whose folder is `root`: anything but a link whose target lies outside
// `root` (or leads nowhere). Touches the disk only for links.
bool stays_within(const fs::directory_entry& entry, const fs::path& root);

// Whether `folder`, links resolved, is one of the system's own folders or
// lies below one: "/", "/etc", "/usr", "/bin", "/sbin", "/lib" and its
// kin ("/lib64", ...), "/boot", "/dev", "/proc", "/sys", "/run", and "/var"
// outside "/var/tmp". None of them may hold the library.
bool is_system_folder(const fs::path& folder);
// The refusal of such a folder as a save folder, in the UI language.
std::string_view system_folder_refusal(bool english);

// Whether `text` holds a control character (U+0000 to U+001F or U+007F),
// which no new file or folder name may.
bool has_control_character(std::string_view text);

// `text` without Unicode white space at either end (the ideographic space
// included).
std::string trim_space(std::string_view text);

// Calls `visit` for every entry directly in `folder`, passing over entries
// that cannot be read. Fails with the reason when the folder cannot be opened.
std::expected<void, std::string> for_each_entry(
    const fs::path& folder, const std::function<void(const fs::directory_entry&)>& visit);

}
