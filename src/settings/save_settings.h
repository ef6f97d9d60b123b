#pragma once

// The whole-record save: normalise, write, make current, then bring every
// running part of the system in line with the new record, in a fixed order.

#include "settings/app_settings.h"
#include "settings/settings_effects.h"
#include "settings/settings_store.h"

#include <cstdint>
#include <expected>
#include <string>

namespace orvane::settings {

enum class SaveSource {
    // The settings view sends the whole record it holds, which may be older
    // than what single-key writers stored since: keys the back end owns are
    // kept from the current record.
    settings_view,
    // An imported file replaces the whole record.
    import_file,
};

// The record a save stores for `incoming` over `current`: the segment length
// clamped, the manual-start marker never cleared, and for the settings view
// the back-end-owned keys taken from `current` (the owner column of the field
// table; save_slot only while its folder stays set, elevated_hint_shown unless
// the view resets it to 0 as it switches the hint on). Pure.
AppSettings record_to_save(AppSettings incoming, const AppSettings& current, SaveSource source);

// Bits 0-15 system gain and 16-31 microphone gain, each clamped to 25..1000
// percent; bit 32 automatic level; bit 33 marks the word as published. Pure.
std::uint64_t live_audio_mix_word(std::uint32_t system_gain, std::uint32_t mic_gain, bool auto_level);

// Saves the record and runs the live effects. A failed write returns its
// error text and changes nothing: no record, flag, effect or event. After the
// write nothing fails. Runs on the calling thread (not the main thread: the
// effects may wait for file moves and for the sync engine to stop).
std::expected<void, std::string> save_settings(
    SettingsState& state, const SettingsEffects& effects, EventSink& events, AppSettings record, SaveSource source);

}
