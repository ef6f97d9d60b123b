#pragma once

// Watching one folder, not its sub-folders, for entries that appear, change
// or go away. Changes of a file count when it is closed after writing, so a
// file still being written is not reported half-way.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace orvane::platform {

// Dropping the watch stops it; the handler is not called after the drop returns.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
};

// `on_change` runs on the watch's own thread, once per event that matters;
// it must not block. Fails with the system's text.
std::expected<std::unique_ptr<FolderWatch>, std::string> watch_folder(
    const std::filesystem::path& folder, std::function<void()> on_change);

}
