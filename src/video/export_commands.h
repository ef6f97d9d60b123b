#pragma once

// `video_export_gif` and `video_export_webp`: a range or the kept segments
// of a video as an animated GIF or WebP beside it ("{stem}.gif", with a
// counter when taken), under the save watchdog, with `video-export-progress`
// at most every 120 ms and the taskbar showing "export".

#include "commands/events.h"
#include "commands/module.h"
#include "video/engine.h"
#include "video/save_commands.h"

namespace orvane::video {

void fill_export_commands(commands::ModuleFill& fill, commands::StateRegistry& states, std::shared_ptr<VideoEngine> engine,
    commands::EventSink& events, LibraryChanged library_changed);

}
