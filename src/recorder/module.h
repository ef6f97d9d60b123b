#pragma once

// The recorder's module: the bodies of the recording commands (owner 11),
// the recovery of unfinished recordings after start-up, the bounded finish
// of a running recording at exit, and the Recorder in the state registry.

#include "commands/events.h"
#include "commands/module.h"
#include "platform/folders.h"
#include "platform/screen_grab.h"
#include "recorder/face.h"

#include <functional>
#include <memory>

namespace orvane::recorder {

class Recorder;

struct ModuleInputs {
    // Null: a platform without a screen; every start then fails.
    platform::ScreenGrab* screen = nullptr;
    const platform::Folders& folders;
    commands::StateRegistry& states;
    commands::EventSink& events;
    // The recording's sound; empty: recordings have no sound track.
    std::function<std::unique_ptr<AudioFeed>()> make_audio_feed;
    // The frames' overlay (RecorderServices::make_overlay); empty: none.
    std::function<std::unique_ptr<FrameOverlay>(const OverlayConfig&, std::int32_t, std::int32_t)> make_overlay;
};

inline constexpr int module_owner = 11;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

}
