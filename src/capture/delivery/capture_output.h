#pragma once

// What the deliveries of every capture kind share, managed as module state:
// the hint counter, the source window slot, the launcher and dock put back
// after a grab, the window to give the foreground back to, and the delivery
// and no-selection contexts.

#include "capture/delivery/capture_delivery.h"
#include "capture/delivery/no_selection.h"
#include "capture/grab/grab_housekeeping.h"
#include "commands/state_registry.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace orvane::capture {

// Shared by the deliveries of every capture kind; managed as module state so
// the region session's save reaches the same hint counter and source slot.
struct CaptureOutput {
    explicit CaptureOutput(CaptureHints::Sink hint_sink = {})
        : hints(std::move(hint_sink))
    {
    }
    CaptureHints hints;
    std::atomic<std::uint64_t> source_window = 0;
    // The launcher and dock put back after a grab; null: nothing is.
    std::shared_ptr<LauncherAndDock> grab_restore;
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
void restore_main_after_capture(const commands::StateRegistry& states);

}
