#pragma once

// The editor's saves: `video_cut` keeps the page's segments, `video_trim`
// one range, each as a new MP4 beside the source named "{stem}_cut.mp4"
// (with a counter when taken), run under the save watchdog with the taskbar
// showing "cut"; and the cancel of every running save and export.

#include "commands/module.h"
#include "settings/settings_effects.h"
#include "video/engine.h"

namespace orvane::video {

// The bump of the library's revision after a new file.
using LibraryChanged = std::function<void()>;

void fill_save_commands(commands::ModuleFill& fill, commands::StateRegistry& states, std::shared_ptr<VideoEngine> engine,
    LibraryChanged library_changed);

// Where a save of `source` goes: its folder (the current one when it has
// none) and its stem ("video" when it has none).
std::pair<fs::path, std::string> output_place(const fs::path& source);

}
