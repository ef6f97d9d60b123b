#pragma once

// What peers may call of the recorder: the registry's recorder (recorder.h:
// start, stop, pause and whether one runs) and the sound feed a recording
// takes (audio_feed.h), which the audio subsystem fills.

#include "commands/state_registry.h"
#include "recorder/audio_feed.h"
#include "recorder/recorder.h"

namespace orvane::recorder {

// The registry's recorder, or null before the module is filled. Any thread.
Recorder* recorder_of(commands::StateRegistry& states);

// Whether the recorder holds a session (a recording runs); false before the
// module is filled. Any thread; takes the recorder's session lock.
bool recorder_holds_session(const commands::StateRegistry& states);

// Whether the recorder's session is the replay buffer. Any thread.
bool recorder_runs_replay(const commands::StateRegistry& states);

}
