#pragma once

// The command bodies of the settings family: reading, saving, importing and
// exporting the record, the save slots, the theme, the default hotkeys and
// the editor's macro shortcuts.

#include "commands/owner_3.generated.h"
#include "commands/bodies.generated.h"
#include "settings/settings_effects.h"

namespace orvane::app {

// Fills the family's rows of `bodies`. `effects` and `events` must outlive
// the bodies; the settings state comes injected with each call.
void fill_settings_bodies(
    commands::Bodies& bodies, settings::SettingsEffects& effects, settings::EventSink& events);

}
