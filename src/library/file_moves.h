#pragma once

// Bringing files into the library and moving captures out of it. No move or
// copy ever replaces an existing file: destinations are free names taken
// exclusively, and a taken name is tried again under the next number.

#include "commands/records.generated.h"
#include "library/library.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::library {

using commands::ImportResult;

// A name under which nothing exists in `folder`: `name` itself, else
// "<stem> (N).<ext>" for N from 2 to 99,999. None when every one is taken.
std::optional<std::filesystem::path> unique_dest_path(const std::filesystem::path& folder, const std::string& name);

enum class MoveOutcome {
    none,
    moved,
    // Copied across file systems, but the source could not be deleted: the
    // file now exists in both places.
    copied_source_kept,
};

// Moves `from` into `folder` under a free name: a rename that never
// replaces; across file systems (and only then) a copy and a delete. Fails
// with the system's text, or "all names taken" when no free name is left.
std::expected<std::pair<std::filesystem::path, MoveOutcome>, std::string> move_into(
    const std::filesystem::path& from, const std::filesystem::path& folder);
// Copies `from` into `folder` under a free name.
std::expected<std::filesystem::path, std::string> copy_into(
    const std::filesystem::path& from, const std::filesystem::path& folder);

enum class TransferMode {
    none,
    automatic, // move within one file system, copy across
    copy,
    move,
};

// Files dropped on the main window: copied or moved into the save folder
// (or its sub-folder `subdir`), images handed to the index, the revision
// bumped once. Files already anywhere inside the save folder are passed
// over. Fails only when the save folder cannot be found or made.
std::expected<ImportResult, std::string> import_paths(
    Library& library, const std::vector<std::string>& paths, const std::optional<std::string>& subdir, TransferMode mode);

// Moves the captures into `dest` (an existing folder); files already there
// are passed over. Answers the number moved; bumps the revision when any
// moved. Paths outside the library are refused whole.
std::expected<std::uint64_t, std::string> move_captures(
    Library& library, const std::vector<std::string>& paths, const std::string& dest);

}
