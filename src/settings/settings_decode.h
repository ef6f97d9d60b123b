#pragma once

// Decoding of the settings record from the text of settings.json or an
// imported file, and from the parsed `settings` argument of save_settings.
// Both accept the object form (one member per key) and the array form (the
// values in declaration order, a short array leaving the tail missing).
//
// Rules for both: keys match whole and byte for byte; keys the record does not
// have are dropped (in text after a syntax check, their nesting counting
// against the limit of 128); each key's value must be of its class (see
// settings/field_decode.h); a key missing takes the record default, except the
// four one-time fix-up flags, which read false; `video_capture_enabled` reads a
// flag and is always true; the first error ends the decoding and nothing of a
// partial record is returned.
//
// All functions are pure (default_language reads the environment) and may run
// on any thread at once.

#include "settings/app_settings.h"
#include "json/value.h"

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace orvane::settings {

// The position of a settings key in declaration order, or nullopt. Never fails.
std::optional<std::size_t> appsettings_field_index(std::string_view key);

// Decodes a whole text: the record and white space around it. Errors are the
// texts of the JSON reader and of the value classes, ending with
// " at line L column C" (a byte-order mark is a syntax error); over-long
// arrays fail with "trailing characters".
std::expected<AppSettings, std::string> appsettings_deserialize_text(std::string_view text);

// Decodes a parsed value; object members are visited in ascending byte order
// of their keys, so the first wrong member in that order is reported. Errors
// carry no place; over-long arrays fail with "invalid length N, expected fewer
// elements in array". Anything but an object or array fails with
// "invalid type: ..., expected struct AppSettings".
std::expected<AppSettings, std::string> appsettings_deserialize_value(const json::Value& value);

}
