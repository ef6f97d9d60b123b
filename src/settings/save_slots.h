#pragma once

// The active save folder slot, and the last region a capture used.

#include "platform/folders.h"
#include "settings/app_settings.h"
#include "settings/settings_effects.h"
#include "settings/settings_store.h"

#include <cstdint>
#include <expected>
#include <string>

namespace orvane::settings {

// Makes `slot` (1 to 3) the active slot: stored and written, then the library
// watcher restarts, "save-slot-changed" goes to every page and the library
// revision is bumped; also when the slot is already active. Fails with the
// invalid-slot or folder-not-set message, or the write's error text; on any
// failure nothing changes and nothing is sent. Any thread but the main one
// (it writes the file).
std::expected<std::uint32_t, std::string> set_save_slot(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, std::uint32_t slot);

// Switches to the next set slot in the order 1, 2, 3 (a current slot whose
// folder is not set counts as slot 1) and shows a notification naming it.
// Fails when neither slot 2 nor 3 is set, or as set_save_slot does; no
// notification then.
std::expected<std::uint32_t, std::string> cycle_save_slot(
    SettingsState& state, const SettingsEffects& effects, EventSink& events);

// Stores the rectangle of the last region or window capture and writes the
// file. Writes are ordered with every other write of the store, so an older
// record never lands after a newer one. Failures are dropped.
void remember_last_region(SettingsState& state, Region region);

// Pictures/Orvane, or nothing when the Pictures folder is unknown.
OptionalFolder default_save_dir(const platform::Folders& folders);

}
