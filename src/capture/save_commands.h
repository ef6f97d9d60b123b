#pragma once

// The capture module's save side: the delivery and no-selection contexts
// built from the module's state, and the bodies of the commands that capture
// without a selection.

#include "capture/delivery/capture_delivery.h"
#include "capture/feedback.h"
#include "capture/delivery/no_selection.h"
#include "commands/module.h"
#include "platform/desktop_windows.h"
#include "platform/folders.h"
#include "platform/media_sessions.h"
#include "platform/window_stack.h"
#include "platform/window_manager.h"
#include "settings/settings_effects.h"

#include <memory>

namespace orvane::capture {

struct SaveInputs {
    platform::ScreenGrab& screen;
    platform::Clock& clock;
    commands::StateRegistry& states;
    const platform::Folders* folders = nullptr; // null: nothing is saved
    const settings::SettingsEffects* effects = nullptr; // null: no revision bump
    platform::DesktopWindows* desktop = nullptr; // null: no pointer, no active window
    std::shared_ptr<Feedback> feedback; // null: no flash, sound, toast or hints
    base::TaskGroup* jobs = nullptr; // the deliveries' threads (see DeliveryContext)
    // What smart rename asks: the desktop's windows (other instances of a
    // player) and the playback sessions; null: none.
    platform::WindowStack* windows = nullptr;
    platform::MediaSessions* media_sessions = nullptr;
    platform::WindowManager* window_manager = nullptr; // null: the foreground is never given back
};

// Shared by the deliveries of every capture kind; managed as module state so
// the region session's save reaches the same hint counter and source slot.
struct CaptureOutput {
    explicit CaptureOutput(CaptureHints::Sink hint_sink = {})
        : hints(std::move(hint_sink))
    {
    }
    CaptureHints hints;
    std::atomic<std::uint64_t> source_window = 0;
    // The launcher and dock put back after a grab; their owners fill what
    // they show.
    GrabRestoreSeams grab_restore;
    // The window the user was in before a region session, and how to give
    // the foreground back to it.
    ForegroundMemory foreground;
    ForegroundMemory::Desktop foreground_desktop;
    std::shared_ptr<const DeliveryContext> delivery;
    std::shared_ptr<const NoSelectionContext> no_selection;
};

// Shows the main window again after a capture that hid it and, unless it
// takes the focus back, gives the foreground back to the window the user was
// in before the region session.
void restore_main_after_capture(commands::StateRegistry& states);

std::shared_ptr<CaptureOutput> make_capture_output(const SaveInputs& inputs, std::shared_ptr<ScreenGrabs> grabs);

// Fills capture_full_screen_from_app, capture_last_region and
// capture_last_region_from_launcher.
void fill_save_commands(commands::ModuleFill& fill, std::shared_ptr<CaptureOutput> output);

}
