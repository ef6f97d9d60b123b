#pragma once

// The main window as the tray, the start-up and second starts show and hide it.

#include "shell/shell.h"

#include <string_view>

namespace orvane::windowing {

inline constexpr std::string_view main_window_label = "main";

// Show, un-minimise and bring to the front; any thread.
void restore_main_window(shell::Shell& shell);
// Shown without taking the focus from the window the user is in; any thread.
void show_main_window_without_focus(shell::Shell& shell);
// Hidden to the tray when it exists; main thread.
void hide_main_window(shell::Shell& shell);

}
