#pragma once

// The image editor's macro shortcuts: macro identifier to accelerator text.
// The store keeps the map as given; it neither checks nor registers them.

#include "settings/app_settings.h"
#include "settings/settings_store.h"

#include <expected>
#include <string>

namespace orvane::settings {

// The stored map, keys in byte order. Never fails. Any thread.
TextMap get_editor_macro_shortcuts(const SettingsState& state);
// The JSON object of the stored map. Never fails.
std::string editor_macro_shortcuts_json(const SettingsState& state);

// Replaces the whole map and writes the file. On a write failure the error
// text is returned and the stored map stays as it was. Any thread.
std::expected<void, std::string> set_editor_macro_shortcuts(SettingsState& state, TextMap shortcuts);

}
