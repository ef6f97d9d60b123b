#pragma once

// One entry of the clipboard history and its JSON forms: the compact writing
// used for the history file and for the command results, the strict reading
// of the history file (required keys, no repeated key, the positional array
// form), and the preview copy the popup lists. Pure; any thread.

#include "commands/records.generated.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::clipboard {

using ClipItem = commands::ClipItem;

inline constexpr std::string_view image_kind = "image";
inline constexpr std::string_view text_kind = "text";
// A rich copy: `text` holds its plain text, its markup a file of its own.
inline constexpr std::string_view html_kind = "html";
// Copied files: `text` holds their paths, one a line.
inline constexpr std::string_view files_kind = "files";

// An entry as the history file keeps it: the record, and the files beside it
// that hold what is too large to be written again with every change. Those
// two keys follow the record's six and are left out when absent, so readers
// of the record alone read the file as before (they see the preview of a
// large text).
struct StoredClip {
    ClipItem item;
    // The whole text, when `item.text` holds its preview.
    std::optional<std::string> text_file;
    // The markup of a rich copy.
    std::optional<std::string> html_file;
};

// An image entry with a file of its own; any other kind counts as text.
inline bool is_image_entry(const ClipItem& item) { return item.kind == image_kind && item.image_path.has_value(); }

// "[{...},{...}]", keys in the order id, text, created_ms, pinned, kind,
// image_path (null when absent), no spaces.
std::string clip_items_to_json(const std::vector<ClipItem>& items);

// The whole history file: one array of entries, only white space after it.
// Fails with the JSON reader's text, which names the key for a repeated or
// missing one; one bad entry fails the whole read.
std::expected<std::vector<ClipItem>, std::string> clip_items_from_json(std::string_view text);

// The history file with the files' keys; read by the same rules, the two
// keys strings or null, each at most once.
std::string stored_clips_to_json(const std::vector<StoredClip>& clips);
std::expected<std::vector<StoredClip>, std::string> stored_clips_from_json(std::string_view text);

// Texts longer than 2000 characters cut to their first 2000 and "…".
std::vector<ClipItem> preview_clip_items(const std::vector<ClipItem>& items);
// One text as the preview shows it.
std::string preview_text(const std::string& text);

}
