#pragma once

// How the editor's files reach the disk. A file the user already has is
// replaced only through a temporary sibling and a rename, so a save that is
// killed half-way leaves the old file whole; a new file is written aside and
// renamed to the first free candidate name without ever replacing an entry
// (pixels::claim_free_name), so two saves never share a name. Neither
// follows or replaces a symbolic link or a folder. Any thread; both block on
// file work.

#include "image/output_file.h"
#include "pixels/free_name.h"

#include <cstdint>
#include <functional>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::image::save {

namespace fs = std::filesystem;

using image::os_error_text;

enum class EntryKind {
    none, // nothing there
    regular,
    link,
    folder,
    other,
    unreadable, // the metadata could not be read for another reason than absence
};
// What is at `path`, links not followed.
EntryKind entry_kind(const fs::path& path);

// Writes `bytes` to a hidden sibling of `target` (created exclusively, with the
// permission bits of the file it replaces, else 0644), flushes it and renames it
// over `target`. Refuses a link or a folder at `target`. On any failure the
// sibling is removed and `target` is as it was; the text is the system's.
std::expected<void, std::string> replace_file(const fs::path& target, std::string_view bytes);

// The prefix of replace_file's sibling; left behind only by a killed process.
inline constexpr std::string_view partial_replace_prefix = ".orvane-edit-";

// Creates `folder` with its missing parents; the system's text on failure.
std::expected<void, std::string> ensure_folder(const fs::path& folder);

// What the library is told of a file the editor wrote; empty ones do nothing.
struct LibraryNotices {
    std::function<void(const std::string&)> refresh_thumbnail;
    // The library's one change notice of a new file, and its indexing.
    std::function<void(std::string)> add_to_library;
};
// A new library file: its thumbnail, then the library's change and index.
// Answers the path as text (invalid UTF-8 replaced).
std::string announce_new_file(const LibraryNotices& notices, const fs::path& path);

// Candidate names: "<stem>.<ext>" (or "<stem>" for an empty extension) when
// `with_plain`, then "<stem> (<i>).<ext>" for i from 1 up to `last` (none:
// without bound).
pixels::NameCandidates numbered_names(
    std::string stem, std::string extension, bool with_plain, std::optional<std::uint64_t> last);

// Writes `bytes` (mode 0644) under the first of `candidates` that no entry of
// `folder` has and answers its path. Fails with pixels::claim_error_text's
// texts; nothing new is left in the folder then.
std::expected<fs::path, std::string> write_new_file(
    const fs::path& folder, const pixels::NameCandidates& candidates, std::string_view bytes);

}
