#pragma once

// The library's module: its command bodies (owner 10), its start-up steps
// (foreground tracker, stash pruning, the folder watcher, the index and its
// backfill), the watcher's settings-effect slot and its managed state.

#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/clipboard_writer.h"
#include "platform/folders.h"
#include "platform/image_codec.h"
#include "platform/recycle_bin.h"
#include "platform/video_frames.h"
#include "settings/settings_effects.h"

namespace orvane::library {

struct ModuleInputs {
    // The OS services; each outlives the bodies and steps.
    const platform::Folders& folders;
    const platform::ImageCodec& codec;
    const platform::VideoFrames* video; // null: video thumbnails are placeholders
    platform::RecycleBin& recycle_bin;
    platform::ClipboardWriter& clipboard;
    commands::StateRegistry& states;
    // Outlives the bodies and steps.
    const settings::SettingsEffects& effects;
    settings::EventSink& events;
};

inline constexpr int module_owner = 10;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list.
commands::ModuleRow module_row();

}
