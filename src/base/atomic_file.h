#pragma once

// Files that must never be seen half-written, and whole-file UTF-8 reads.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::base {

// Writes `bytes` to `target` through the sibling "<target>.tmp" with mode
// 0600: write, fsync, rename, fsync of the folder. On failure the target is
// untouched and the temporary file removed. Callers must not write the same
// target from two threads at once.
std::expected<void, std::string> write_file_replacing(
    const std::filesystem::path& target, std::string_view bytes);

// The hidden sibling ".<name>.part" that a file written over a while (an
// export, a save) is made under and then renamed over `target`, so that a
// folder listing never shows it half-written.
std::filesystem::path partial_sibling(const std::filesystem::path& target);

// The whole file's bytes. Fails with the operating system's text, a folder
// with "Is a directory". Reads on the calling thread.
std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& path);

// The whole file as UTF-8 text. Fails as read_whole_file does, or with
// "stream did not contain valid UTF-8".
std::expected<std::string, std::string> read_text_file(const std::filesystem::path& path);

// Writes all of `bytes` to the open file `fd`, going on after interrupted
// writes. Fails with the operating system's text; some bytes may be written.
std::expected<void, std::string> write_all(int fd, std::string_view bytes);

// Whether a file's metadata can be read: what counts as "exists" for a file
// the program owns (one that cannot be examined counts as missing).
bool metadata_readable(const std::filesystem::path& path);

}
