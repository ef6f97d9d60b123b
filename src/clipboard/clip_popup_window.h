#pragma once

// The clip popup's page window on this desktop, as its after-show step
// drives it: the toolkit's size and show, the window manager's place above
// the others, and the X shape of its rounded outline.

#include "clipboard/round_region.h"
#include "clipboard/clip_popup_after_show.h"
#include "platform/window_manager.h"
#include "platform/window_shape.h"
#include "shell/shell.h"
#include "shell/window_labels.h"

#include <memory>
#include <string_view>

namespace orvane::clipboard {

using shell::clip_popup_label;

// Main thread, like the step. The shell and the services outlive the result.
std::unique_ptr<ClipPopupWindow> make_clip_popup_window(shell::Shell& shell, platform::WindowManager& manager,
    std::string_view label = clip_popup_label);

// The drift watch of `clip_popup_drift_watch` on a thread of its own: the
// window manager's rectangle of the popup against `intended`, put back on
// the main thread. Returns at once; the watch ends by itself within 900 ms.
// The shell, the manager and the state outlive the program's threads.
void start_clip_popup_drift_watch(shell::Shell& shell, platform::WindowManager& manager,
    ClipPopupState& state, std::uint64_t generation, const platform::ScreenRect& intended,
    std::string_view label = clip_popup_label);

// The outline of `apply_clip_popup_round_region` set on the window's X shape.
SetWindowArea clip_popup_window_area(shell::Shell& shell, platform::WindowShape& shape,
    std::string_view label = clip_popup_label);

}
