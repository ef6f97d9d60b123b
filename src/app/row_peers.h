#pragma once

// The application's part of the module rows whose seams reach subsystems
// above the row's own module (a subsystem includes no peer above it): the
// hotkeys' actions, the tray's and the launcher's owners, the recording's
// sound and overlays, the HUD's view of the recorder, the templates' and
// sync's calls into the clipboard and the main window, and the clip popup's
// window on this desktop. Each fills those fields of its module's inputs,
// looking the peers up in the registry at each call.

#include "app/run.h"
#include "clipboard/module.h"
#include "hud/module.h"
#include "input/module.h"
#include "recorder/module.h"
#include "sync/module.h"
#include "templates/module.h"
#include "windowing/module.h"

#include <functional>

namespace orvane::app {

// `app` outlives the bodies the modules fill.
std::function<void(windowing::ModuleInputs&)> windowing_peers(App& app);
std::function<void(input::ModuleInputs&)> input_peers(App& app);
std::function<void(clipboard::ModuleInputs&)> clipboard_peers(App& app);
std::function<void(recorder::ModuleInputs&)> recorder_peers(App& app);
std::function<void(hud::ModuleInputs&)> hud_peers(App& app);
std::function<void(templates::ModuleInputs&)> templates_peers(App& app);
std::function<void(sync::ModuleInputs&)> sync_peers(App& app);

}
