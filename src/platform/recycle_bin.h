#pragma once

// The desktop's trash (the freedesktop Trash of each file's volume): put
// files in, list what is there, bring items back. Any thread.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace orvane::platform {

struct TrashItem {
    std::string id; // the item's info file
    std::filesystem::path original; // where it was deleted from
    std::int64_t deleted_at = 0; // seconds; only the order matters
};

class RecycleBin {
public:
    virtual ~RecycleBin() = default;
    // Moves the file or folder at `path` into the trash of its volume and
    // returns the item it became. Fails with the system's text.
    virtual std::expected<TrashItem, std::string> trash(const std::filesystem::path& path) = 0;
    // Every item of the trash folders this user can see.
    virtual std::expected<std::vector<TrashItem>, std::string> list() = 0;
    // Moves the item back to its original path; never replaces a file that
    // is there now (that is a failure).
    virtual std::expected<void, std::string> restore(const TrashItem& item) = 0;
};

std::unique_ptr<RecycleBin> make_linux_recycle_bin();

}
