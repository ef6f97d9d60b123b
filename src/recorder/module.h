#pragma once

// The recorder's module: the bodies of the recording commands (owner 11),
// the recovery of unfinished recordings after start-up, the bounded finish
// of a running recording at exit, and the Recorder and its starts in the
// state registry.

#include "commands/events.h"
#include "commands/module.h"
#include "commands/module_row.h"
#include "platform/desktop_windows.h"
#include "platform/file_manager.h"
#include "platform/folders.h"
#include "platform/notifications.h"
#include "platform/power_request.h"
#include "platform/window_manager.h"
#include "platform/screen_grab.h"
#include "recorder/face.h"
#include "shell/shell.h"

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
    // What a region recording tied to a window asks about it; null: the
    // region then stays where it was picked.
    platform::DesktopWindows* desktop = nullptr;
    platform::WindowManager* window_manager = nullptr;
    // The page windows a recording keeps off its area; null: none is moved.
    shell::Shell* shell = nullptr;
    // The recording's sound; empty: recordings have no sound track.
    std::function<std::unique_ptr<AudioFeed>(bool mic_apart)> make_audio_feed;
    // The machine kept awake while recording and saving; null: never.
    std::unique_ptr<platform::PowerRequest> power;
    // The still-saving notification; null: none.
    platform::Notifications* notifications = nullptr;
    // Shows a kept recording's work folder; null: the command fails.
    platform::FileManager* file_manager = nullptr;
    // The frames' overlay (RecorderServices::make_overlay); empty: none.
    std::function<std::unique_ptr<FrameOverlay>(const OverlayConfig&, std::int32_t, std::int32_t)> make_overlay;
};

inline constexpr int module_owner = 11;
void fill_module(commands::ModuleFill& fill, ModuleInputs inputs);

// This module's row of the application's list. `peers` fills what a
// recording takes from above the recorder (its sound feed, its overlays);
// unset, they stay unset.
commands::ModuleRow module_row(std::function<void(ModuleInputs&)> peers);

}
