#pragma once

// The command bodies of the settings family: reading, saving, importing and
// exporting the record, the save slots, the theme, the default hotkeys and
// the editor's macro shortcuts.

#include "commands/arg_reader.h"
#include "commands/command_table.generated.h"
#include "settings/settings_effects.h"

namespace orvane::app {

// Fills the family's rows of `bodies`. `effects` and `events` must outlive
// the bodies; the settings state comes injected with each call.
void fill_settings_bodies(
    commands::Bodies& bodies, settings::SettingsEffects& effects, settings::EventSink& events);

// The decoder of the `AppSettings` record argument: unknown keys are ignored,
// missing ones take their defaults, a value of the wrong kind refuses the call.
commands::RecordDecoders settings_record_decoders();

}
