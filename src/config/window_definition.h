#pragma once

// The shell's definition of a page window, made from its configuration.

#include "config/app_config.h"
#include "shell/shell.h"

namespace orvane::config {

// The window `window` describes, as the shell creates it. A minimum, maximum
// or position is carried only when both of its values are set; an unset
// devtools choice keeps the inspector off. Whether the page gets the command
// bridge follows `window_gets_bridge`. Pure; never fails (the shell checks
// sizes when it creates the window).
shell::WindowDefinition window_definition(const WindowConfig& window);

}
