#pragma once

// Which keys paste into a window: terminals take Ctrl+V as a control
// character, so they get the chord they paste the clipboard with. Pure.

#include "platform/key_sender.h"

#include <string_view>

namespace orvane::clipboard {

// By the window's class, compared without letter case.
platform::PasteChord paste_chord_for(std::string_view window_class);

}
