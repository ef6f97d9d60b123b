#pragma once

// This process's own dialog windows (message boxes, file choosers) as the
// dialog snap reads them: which are on the screen, their buttons and their
// focus, where a control sits, and the one change the snap makes (a button
// made the default and focused). Dialogs and controls are named by ids that
// stay valid only while the window exists; a call naming one that is gone
// answers nothing and does nothing.
//
// Main thread only: the toolkit's windows live there.

#include "platform/desktop_windows.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvane::platform {

enum class ButtonRole {
    none,
    // The dialog answers cancel, no or close with it.
    cancel,
    // The dialog's affirmative answer (ok, accept, yes) or its default button.
    affirmative,
};

struct DialogButton {
    std::uint64_t id = 0;
    std::string text; // the label as given, mnemonic marks included
    std::int32_t left = 0; // its left edge, physical screen pixels
    ButtonRole role = ButtonRole::none;
};

class OwnDialogs {
public:
    virtual ~OwnDialogs() = default;
    // The dialogs of this process mapped on the screen now.
    virtual std::vector<std::uint64_t> shown_dialogs() = 0;
    // The dialog's shown buttons, in the order of its widget tree.
    virtual std::vector<DialogButton> buttons(std::uint64_t dialog) = 0;
    // The control of the dialog that has its keyboard focus; 0 for none.
    virtual std::uint64_t focused_control(std::uint64_t dialog) = 0;
    // The centre of a shown control with a non-empty area, physical screen
    // pixels; none otherwise.
    virtual std::optional<DesktopPoint> control_centre(std::uint64_t control) = 0;
    // Makes `button` the dialog's default (Enter presses it) and gives it the focus.
    virtual void make_default_and_focus(std::uint64_t dialog, std::uint64_t button) = 0;
};

// Over the toolkit's windows of this process; the toolkit is set up by the
// shell before the first call.
std::unique_ptr<OwnDialogs> make_linux_own_dialogs();

}
