#pragma once

// The files the editor may write over. A page names a path; the back end
// writes there only when the path is a library or board file, a file it gave
// the editor to open (the open hands out a token the save brings back), or a
// copy an earlier save of this process wrote (the copy register, whose stamps
// also tell whether anyone else has touched such a copy since). Thread-safe;
// each lock is held for one lookup or one insertion, never across file work.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::image::save {

namespace fs = std::filesystem;

// What is remembered of a file the save wrote: its size and last-write time
// (nanoseconds since the epoch), compared exactly.
struct FileStamp {
    std::uint64_t size = 0;
    std::optional<std::int64_t> modified_ns;
    bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file; none for a missing file, a folder or a link.
std::optional<FileStamp> file_stamp(const fs::path& path);

// The copies this process wrote, by path. Entries are added or replaced,
// never removed; the register lives as long as the process.
class EditedCopies {
public:
    // Stores the current stamp of `path`; does nothing when it has none.
    void remember(const fs::path& path);
    // Whether `path` is registered and its current stamp is the stored one.
    bool unchanged(const fs::path& path) const;
    bool holds(const fs::path& path) const;

private:
    mutable std::mutex m_mutex;
    std::map<std::string, FileStamp, std::less<>> m_stamps;
};

// The files handed to the editor from outside the library, each under a token
// of 128 random bits. At most `capacity` grants are kept; the oldest goes first.
// A grant may carry what its giver does once the editor holds the file (the
// dock lets go of its card then): that runs once, outside the lock.
class EditorOpenings {
public:
    explicit EditorOpenings(std::size_t capacity = 256)
        : m_capacity(capacity)
    {
    }
    // Records that the editor may open `path` and answers its token.
    std::string grant(const fs::path& path, std::function<void()> on_held = {});
    // Whether `token` was granted for exactly `path`.
    bool admits(const fs::path& path, std::string_view token) const;
    // The editor now holds `path`: runs the grant's `on_held`, at most once.
    void held(const fs::path& path, std::string_view token);

private:
    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::uint64_t m_serial = 0;
    struct Grant {
        std::string path;
        std::uint64_t serial = 0;
        std::function<void()> on_held;
    };
    std::map<std::string, Grant, std::less<>> m_grants;
};

}
