#pragma once

// What peers may call of the settings. Types that cross: the one record
// (app_settings.h), the save folder the record names and the path rules
// every user of that folder shares (save_folder.h), the slot names of the
// live effects a module fills (settings_effects.h), the state the command layer hands to bodies that
// take the settings (settings_store.h), and the theme and launcher layout as
// the pages get them (theme_broadcast.h). Every function here looks the state up
// at each call, so a caller made before the settings are managed follows them
// once they are.

#include "commands/command_types.h"
#include "commands/state_registry.h"
#include "settings/app_settings.h"
#include "settings/save_folder.h"
#include "settings/secret_settings.h"
#include "settings/settings_effects.h"
#include "settings/settings_store.h"
#include "settings/theme_broadcast.h"

#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace orvane::settings {

// A copy of the current record; none before the settings are managed. Any
// thread; a short lock, never a file write.
std::optional<AppSettings> settings_now(const commands::StateRegistry& states);

// The current record, or the defaults before the settings are managed. Any
// thread.
AppSettings settings_or_defaults(const commands::StateRegistry& states);

// Changes the record and writes settings.json, ordered with every other
// write. Fails with "settings not managed yet" before the settings are
// managed, or with the write's text (then nothing changed). Any thread; blocks
// while another write runs.
std::expected<void, std::string> update_settings(
    const commands::StateRegistry& states, const std::function<void(AppSettings&)>& change);

// Whether the interface speaks English now; false before the settings are
// managed. Any thread.
bool ui_english(const commands::StateRegistry& states);

// The interface language flag, for code that follows it by reference; null
// before the settings are managed. Any thread.
const base::UiLanguageFlag* ui_language(const commands::StateRegistry& states);

// Stores the last region or window capture's rectangle; failures and a call
// before the settings are managed are dropped. Any thread; blocks while
// another write runs.
void remember_last_region(const commands::StateRegistry& states, Region region);

// The managed state, for a peer that hands it on to code written against it
// (the tray's actions); null before the settings are managed. Any thread.
SettingsState* settings_state(const commands::StateRegistry& states);

// The checks of the files a settings backup is read from and written to. The
// library owns the one check of every path a page names, so its module fills
// both, in the registry's record, when it fills its own; until then a backup
// is refused with "library not ready". Called on the command worker of the
// import or export.
using BackupPathCheck = std::expected<void, std::string>(
    const commands::AppHandle& app, const std::string& path, const std::optional<std::string>& token);
struct BackupPathSeams {
    // The file read: one of the library's, or handed over by the user.
    std::function<BackupPathCheck> admit_read;
    // The file written: exactly the one a save dialog chose.
    std::function<BackupPathCheck> admit_write;
};

}
