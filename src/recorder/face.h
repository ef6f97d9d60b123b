#pragma once

// What peers may call of the recorder: the registry's recorder (recorder.h:
// start, stop, pause and whether one runs), the sound feed a recording
// takes (audio_feed.h) and the overlay drawn into its frames
// (frame_overlay.h), which the audio, HUD and replay subsystem fills.

#include "commands/state_registry.h"
#include "recorder/audio_feed.h"
#include "recorder/frame_overlay.h"
#include "recorder/recorder.h"

namespace orvane::recorder {

// The registry's recorder, or null before the module is filled. Any thread.
Recorder* recorder_of(commands::StateRegistry& states);

// Whether the recorder holds a session (a recording runs); false before the
// module is filled. Any thread; takes the recorder's session lock.
bool recorder_holds_session(const commands::StateRegistry& states);

}
