#pragma once

// Which processes hold a file open: named in the log when a file cannot be
// moved into place.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace orvane::platform {

struct FileHolder {
    std::string name; // the process's command name
    std::int64_t pid = 0;
    bool operator==(const FileHolder&) const = default;
};

// The processes with a descriptor open on `file`, by process id; those whose
// descriptors cannot be read (another user's) are not seen. Empty when
// `file` is missing.
std::vector<FileHolder> file_holders(const std::filesystem::path& file);

}
