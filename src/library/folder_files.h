#pragma once

// Plain files of a library folder in the order a person numbers them (shot2
// before shot10), for the views that work on a whole folder, and the same
// entry for paths a page already holds. Housekeeping files of the system, the
// desktop and the sync engine are hidden. Any thread.

#include "base/ui_language.h"
#include "commands/records.generated.h"

#include <compare>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::library {

using commands::FolderFileEntry;

// Digit runs compare by value (then fewer leading zeros first), other
// characters by code point after ASCII lower-casing; a tie falls back to the
// byte order of the whole strings.
std::strong_ordering natural_compare(std::string_view a, std::string_view b);

// None for anything but a regular file whose metadata can be read, and for
// hidden names ("." first, thumbs.db, desktop.ini, "~syncthing~" first,
// ".tmp" last; ASCII case ignored).
std::optional<FolderFileEntry> folder_file_entry(const std::filesystem::path& path);

// The files of `save_dir` or of its sub-folder `subdir` (trimmed), sorted by
// natural_compare of the names (stable). A sub-folder name with "/", "\" or
// ".." fails with "The folder name is not valid" (bilingual); a missing folder
// lists as empty; a folder that cannot be opened fails with the system's text.
std::expected<std::vector<FolderFileEntry>, std::string> list_folder_files(const std::filesystem::path& save_dir,
    const std::optional<std::string>& subdir, const base::UiLanguageFlag& language);

// The entries of the paths that pass folder_file_entry, in the given order.
std::vector<FolderFileEntry> stat_files(const std::vector<std::string>& paths);

}
