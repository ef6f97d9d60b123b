#pragma once

// The definition the system's own small windows start from.

#include "shell/shell.h"

#include <string>

namespace orvane::shell {

// A helper window (the capture feedback, the dock, the edge launcher):
// built hidden, frameless, transparent, above the others, off the taskbar,
// never focused, with nothing to maximise or minimise. Its owner then sets
// where it goes and whether the toolkit may resize it. `size` in logical
// pixels. Pure.
WindowDefinition helper_window(std::string label, std::string url, std::string title, Size size);

}
