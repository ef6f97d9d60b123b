#pragma once

// The files and folders the user handed to the pages in this run: dropped on
// a window or chosen in a file dialog. Each hand-over is kept under a token of
// 128 random bits that the shell gives the page with the paths; a command that
// takes a path from outside the library admits it only with that token back
// (library/face.h checks both). A handed folder covers everything below it.
// Links are resolved on both sides, so a link inside a handed folder that
// leads out of it is not covered. At most `capacity` hand-overs are kept; the
// oldest goes first. Thread-safe; the paths are resolved outside the lock
// (they touch the disk), each lock is held for one lookup or insertion.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::shell {

class HandedPaths {
public:
    explicit HandedPaths(std::size_t capacity = 256)
        : m_capacity(capacity)
    {
    }

    // Records one hand-over of `paths` (absolute; others are left out) and
    // answers its token, 32 hex digits.
    std::string grant(std::span<const std::string> paths);
    // Whether `path` (absolute) is, or lies below a folder that is, among the
    // paths of a hand-over named in `tokens`.
    bool covers(std::span<const std::string> tokens, const std::filesystem::path& path) const;

    // Records that the user chose `path` (absolute) in a save dialog and
    // answers its token. Such a grant covers writing that one file and is no
    // hand-over: `covers` never counts it.
    std::string grant_save_target(const std::string& path);
    // Whether `token` was granted by a save dialog for exactly `path`.
    bool admits_save_target(std::string_view token, const std::filesystem::path& path) const;

private:
    struct Grant {
        std::vector<std::filesystem::path> files;
        std::vector<std::filesystem::path> folders;
        std::uint64_t serial = 0;
        bool save_target = false;
    };
    std::string insert(Grant grant);
    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::uint64_t m_serial = 0;
    std::map<std::string, Grant, std::less<>> m_grants;
};

// Whether `inner` is `folder` or lies below it, both taken as they are
// (compared by components).
bool path_is_within(const std::filesystem::path& inner, const std::filesystem::path& folder);

}
