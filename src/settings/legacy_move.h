#pragma once

// The one-time copy of an older installation's data folder, the sibling
// "dev.merrow.velstrand" of the local data folder, into the current one.

#include "platform/folders.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace orvane::settings {

inline constexpr std::string_view legacy_app_identifier = "dev.merrow.velstrand";

// Copies `from` into `to`, creating folders as needed. Links are skipped, and
// a file that already exists in `to` is kept, never overwritten. Ends at the
// first failure with its error text; what was copied stays.
std::expected<void, std::string> copy_dir_recursive(
    const std::filesystem::path& from, const std::filesystem::path& to);

// When the current folder has no settings.json and the older one has, copies
// every top-level entry but "EBWebView" and links, never overwriting a file
// already there. Lines for failures and for the finished pass go to
// standard error ("[migrate] …"). Never fails; runs at start, before the
// settings are loaded.
void migrate_legacy_app_data(const platform::Folders& folders);

}
