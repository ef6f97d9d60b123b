#pragma once

// The video engine's module (owner 13): the bodies of the editor's media
// commands (probe, frames, filmstrip, open, cut, trim, GIF and WebP export,
// cancel) and the engine's state in the registry.

#include "commands/events.h"
#include "commands/module.h"
#include "platform/folders.h"
#include "platform/opener.h"
#include "settings/settings_effects.h"

namespace orvane::video {

struct ModuleInputs {
    // Each outlives the bodies.
    const platform::Folders& folders;
    commands::StateRegistry& states;
    const settings::SettingsEffects& effects;
    commands::EventSink& events;
    // Opens a video in the desktop's player; null: `video_open` fails.
    platform::Opener* opener = nullptr;
};

inline constexpr int module_owner = 13;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

}
