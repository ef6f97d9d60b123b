#pragma once

// New output files of the image operations, written under the first free
// name (pixels/free_name.h), so two runs writing into one folder never pick
// the same name, an existing file or folder is never replaced and no name
// ever shows a half-written image.

#include "platform/os_error.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace orvane::image {

// "<message> (os error <n>)", as the file system's errors reach the page.
using platform::os_error_text;

// Writes `bytes` (mode 0644 less the umask) under the first of name(0),
// name(1), … that nothing in `folder` has and answers its path. Fails with
// the file system's text; nothing is left behind then.
std::expected<std::filesystem::path, std::string> write_output_file(const std::filesystem::path& folder,
    const std::function<std::string(std::uint64_t)>& name, std::span<const std::uint8_t> bytes);

}
