#pragma once

// Wires a region capture to the running application: the shell's overlay and
// its byte route for the frozen pixels, the screen grabs, the native freeze
// window, the settings, the pointer clip and the watchdog clock.

#include "capture/grab/grab_housekeeping.h"
#include "capture/module.h"
#include "capture/region/region_commands.h"

#include <memory>

namespace orvane::capture {

// Needs `in.shell`; the seams hold references to the inputs' services, which
// outlive the returned state. Call on the main thread during start-up.
std::shared_ptr<RegionCapture> make_region_capture(ModuleInputs in, std::shared_ptr<ScreenGrabs> grabs);

}
