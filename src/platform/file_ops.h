#pragma once

// File moves and copies that never replace what is already there: a taken
// destination is an error, not an overwrite. Any thread.

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::platform {

struct FileError {
    enum class Kind { none, exists, cross_device, other };
    Kind kind = Kind::other;
    std::string text; // the system's text
};

// Renames `from` to `to` atomically; fails with `exists` when something is
// at `to` and with `cross_device` when the two lie on different file systems.
std::expected<void, FileError> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Copies the regular file `from` to a new file `to` (created exclusively,
// so `exists` when taken), carrying the permission bits and the last-write
// time over. A failed copy leaves nothing at `to`; where the file system
// has unnamed files, neither does a process killed midway, since the copy
// takes its name only once it is whole.
std::expected<void, FileError> copy_file_new(const std::filesystem::path& from, const std::filesystem::path& to);

// Whether the two paths lie on the same file system (false when either
// cannot be examined).
bool same_file_system(const std::filesystem::path& a, const std::filesystem::path& b);

}
