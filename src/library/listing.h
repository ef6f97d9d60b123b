#pragma once

// The library as the pages see it: one entry per image or video directly in
// the active save folder or one of its sub-folders, and the sub-folders worth
// showing. Per-file problems drop the entry or zero its size; only the folder
// itself can fail a listing. Any thread; no shared state.

#include "commands/records.generated.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvane::library {

using commands::CaptureEntry;

// None when the file's metadata cannot be read. Dimensions come from the
// header through the image decoders (0 × 0 for videos and unreadable
// headers).
std::optional<CaptureEntry> capture_entry(const std::filesystem::path& path);

// The entries of `folder` (not descended into), newest creation first, equal
// times by file name descending; with a `limit`, only the first `limit` of
// that order (every file's metadata is still read, but only their headers).
// The library is `root` (`folder` itself or a folder above it): a link whose
// target lies outside it is not listed, nor is anything of a `folder` that
// leads out of it. A missing folder lists as empty; a folder that cannot be
// opened fails with the system's text.
std::expected<std::vector<CaptureEntry>, std::string> list_capture_folder(const std::filesystem::path& folder,
    const std::filesystem::path& root, std::optional<std::uint32_t> limit = std::nullopt);

// The newest image directly in `folder` in the listing's order, videos and
// links out of `folder` passed over; none when there is none or the folder
// cannot be read. Reads no file's header, so a press of a key stays cheap in
// a large folder.
std::optional<std::filesystem::path> newest_image_capture(const std::filesystem::path& folder);

// The library listing: `save_dir`, or its sub-folder when `subdir` passes
// sanitize_subdir; `limit` as for list_capture_folder.
std::expected<std::vector<CaptureEntry>, std::string> list_captures(const std::filesystem::path& save_dir,
    const std::optional<std::string>& subdir, std::optional<std::uint32_t> limit = std::nullopt);

// The names of the sub-folders that hold at least one library file directly,
// "processed" (any case) first, the rest in byte order; hidden names and
// links out of `save_dir` (folders or the files in them) left out.
std::expected<std::vector<std::string>, std::string> list_library_subfolders(const std::filesystem::path& save_dir);

}
