#pragma once

// The readable form of a stored hotkey ("Ctrl+Alt+KeyV" shows as
// "Ctrl+Alt+V"), for texts that tell the user which keys to press. Pure.

#include <string>
#include <string_view>

namespace orvane::clipboard {

// Each "+"-separated piece trimmed; "KeyX" and "DigitN" become their
// character, "Control" "Ctrl", "Meta" and "Super" "Win"; the rest unchanged.
std::string accelerator_display_text(std::string_view accelerator);

}
