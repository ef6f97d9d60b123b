#pragma once

// What peers may call of the sync: the check a writer of a new file makes
// against a synced folder (the capture names and the library's renames reach
// it as the library's name-in-use check, which the sync's module sets). The
// sync engine keeps replaced and deleted files of a synced folder in its
// ".stversions" sub-folder. A new file given a name that is also kept there
// is worth a line in the diagnostics: a restore of the old version would
// meet the new file.

#include <filesystem>
#include <string_view>

namespace orvane::sync {

inline constexpr std::string_view versions_folder_name = ".stversions";

// Whether `folder`/.stversions holds an entry named `file_name`; logs
// "[name] reuse of a name present in .stversions: {path}" when it does.
bool versions_name_in_use(const std::filesystem::path& folder, std::string_view file_name);

}
