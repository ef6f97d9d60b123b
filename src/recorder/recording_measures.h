#pragma once

// What the recording's watchers and the status poll measure on disk.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace orvane::recorder {

namespace fs = std::filesystem;

// `file`'s size (0 when it cannot be read) plus, with `folder`, the sizes of
// its entries named "*.mp4" in any letter case that are regular files once
// links are followed; a link whose target is missing and a folder count
// nothing. Never fails.
std::uint64_t recorded_bytes(const fs::path& file, const std::optional<fs::path>& folder);

// The whole MiB free to this user on `folder`'s volume; none when it cannot
// be read (a folder that does not exist).
std::optional<std::uint64_t> free_space_mb(const fs::path& folder);

}
