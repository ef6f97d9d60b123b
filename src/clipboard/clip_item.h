#pragma once

// One entry of the clipboard history and its JSON forms: the compact writing
// used for the history file and for the command results, the strict reading
// of the history file (required keys, no repeated key, the positional array
// form), and the preview copy the popup lists. Pure; any thread.

#include "commands/records.generated.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace orvane::clipboard {

using ClipItem = commands::ClipItem;

inline constexpr std::string_view image_kind = "image";
inline constexpr std::string_view text_kind = "text";

// An image entry with a file of its own; any other kind counts as text.
inline bool is_image_entry(const ClipItem& item) { return item.kind == image_kind && item.image_path.has_value(); }

// "[{...},{...}]", keys in the order id, text, created_ms, pinned, kind,
// image_path (null when absent), no spaces.
std::string clip_items_to_json(const std::vector<ClipItem>& items);

// The whole history file: one array of entries, only white space after it.
// Fails with the JSON reader's text, which names the key for a repeated or
// missing one; one bad entry fails the whole read.
std::expected<std::vector<ClipItem>, std::string> clip_items_from_json(std::string_view text);

// Texts longer than 2000 characters cut to their first 2000 and "…".
std::vector<ClipItem> preview_clip_items(const std::vector<ClipItem>& items);

}
