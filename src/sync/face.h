#pragma once

// What peers may call of the sync: the word every library write gives it,
// and the check a writer of a new file (the library's renames; the capture
// names reach it as the library's name-in-use check, which the sync's module
// sets) makes against a synced folder. The
// sync engine keeps replaced and deleted files of a synced folder in its
// ".stversions" sub-folder. A new file given a name that is also kept there
// is worth a line in the diagnostics: a restore of the old version would
// meet the new file.

#include "commands/state_registry.h"

#include <filesystem>
#include <string_view>

namespace orvane::sync {

inline constexpr std::string_view versions_folder_name = ".stversions";

// Whether `folder`/.stversions holds an entry named `file_name`; logs
// "[name] reuse of a name present in .stversions: {path}" when it does.
bool versions_name_in_use(const std::filesystem::path& folder, std::string_view file_name);

// A library file was written, renamed or removed (`path` empty: somewhere
// in the library). While sync runs, the engine rescans that path of the
// captures folder (or the whole folder) about 100 ms later, so the other
// devices get it at once instead of after the engine's own watcher delay.
// Any thread; returns at once; nothing happens before the sync is managed.
void note_library_change(const commands::StateRegistry& states, const std::filesystem::path& path);

}
