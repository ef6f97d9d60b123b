#pragma once

#include "platform/environment.h"

#include <cstdint>

namespace orvane::base {

// The desktop-wide features (region overlay, Esc grabs, focus-less popups) ask
// this level when they act and scale back below 3. From VELSTRAND_SAFE_MODE,
// trimmed of Unicode white space, letters compared without ASCII case:
// "0", "off", "false" give 0; "1", "true" give 1; "2" gives 2; anything else,
// unset or not valid UTF-8 gives 3 (normal operation). Read afresh on every
// call; never fails; callable from any thread.
std::uint8_t safe_mode_level(const platform::Environment& environment);
std::uint8_t safe_mode_level();

}
