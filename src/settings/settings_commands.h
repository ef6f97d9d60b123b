#pragma once

// Bodies of the settings commands that are not operations of their own
// modules. The others are called as they stand: save_settings and
// import_settings (here with the view's rules), set_save_slot,
// cycle_save_slot, export_settings, app_theme, editor_macro_shortcuts_json
// and set_editor_macro_shortcuts. Each returns the reply's JSON text or the
// error text the page gets unchanged.

#include "settings/settings_effects.h"
#include "settings/settings_store.h"

#include <expected>
#include <string>

namespace orvane::settings {

// "get_settings": the current record in compact JSON.
std::expected<std::string, std::string> get_settings(const SettingsState& state);

// "save_settings": a whole record from the settings view; keys the back end
// owns are kept from the current record.
std::expected<void, std::string> save_settings_from_view(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, AppSettings record);

// "default_hotkeys": the default accelerators in compact JSON. Never fails.
std::string default_hotkeys();

// "app_theme": the effective theme as a JSON string. Never fails.
std::string app_theme_json(const SettingsState& state);

}
