#pragma once

// Export of the settings record to a file the user picked, and import of such
// a file (or a copy of settings.json) as the new settings.

#include "settings/settings_effects.h"
#include "settings/settings_store.h"

#include <expected>
#include <filesystem>
#include <string>

namespace orvane::settings {

// Writes the current record as the text of settings.json (owner-only, through
// a temporary sibling). The folder is not created. Fails with the writer's or
// the operating system's bare text. Any thread but the main one.
std::expected<void, std::string> export_settings(
    const SettingsState& state, const std::filesystem::path& path);

// Reads and decodes the file, applies the load's one-time fix-ups and saves
// the result as a whole record, with every live effect of a save. Returns the
// imported record, which is checked to encode as the reply. Fails with "Cannot read the file: {e}" or
// "Not a valid settings file: {e}" (Japanese unless the language is English),
// changing nothing, or with the save's error. Any thread but the main one.
std::expected<AppSettings, std::string> import_settings(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, const std::filesystem::path& path);

}
