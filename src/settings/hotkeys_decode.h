#pragma once

// Decoding of the Hotkeys sub-record from JSON text and from a parsed value,
// each as an object keyed by action or as an array of the seventeen
// accelerators in declaration order. Accelerators are taken as written (no
// trimming, no syntax check); keys match whole and byte for byte; other keys
// are skipped (in text still checked for syntax); a key given twice in text
// fails with "duplicate field `{}`".
//
// Missing accelerators: in text (both forms) and in an array value the nine
// capture and clipboard actions take their default and the eight recording,
// timed and show-window actions the empty text, so an older file gets its
// recording hotkeys once from the load's fix-up. In an object value every
// missing action takes its default.
//
// All functions are pure and may run on any thread.

#include "settings/app_settings.h"
#include "json/reader.h"
#include "json/value.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::settings {

// The position of a hotkey key in declaration order, or nullopt. Never fails.
std::optional<std::size_t> hotkeys_field_index(std::string_view key);

// Reads one Hotkeys value at the reader's position and consumes it whole,
// taking one nesting level. Errors end with their place in the text.
json::Result<Hotkeys> hotkeys_deserialize_text(json::Reader& reader);

// Decodes a parsed value; errors carry no place. An array of more than
// seventeen items fails with "invalid length N, expected fewer elements in
// array"; anything but an object or array with "... expected struct Hotkeys".
std::expected<Hotkeys, std::string> hotkeys_deserialize_value(const json::Value& value);

}
